#include <vector>

#include "os/file_access.h"

namespace os {
namespace {

// A virus scanner or the game itself may hold a file for a moment: a few tries spread
// over about 300 ms ride that out without making an F5 press feel slow.
constexpr int Attempts = 6;
constexpr int RetryPauseMs = 50;

WriteFaults faults;
int stepsTaken = 0;

// Every operation of a write passes here, so that a test can make any one of them fail.
bool step(detail::Failure* why = nullptr) {
    ++stepsTaken;
    if (stepsTaken != faults.failAt) return true;
    if (why != nullptr) *why = faults.failAsInUse ? detail::Failure::InUse : detail::Failure::Other;
    return false;
}

// A failing write has usually written part of its bytes, as on a full disk.
bool writeStep(NativeHandle file, const std::uint8_t* data, std::size_t size) {
    if (step()) return detail::writeAll(file, data, size);
    detail::writeAll(file, data, size / 2);
    return false;
}

bool replaceStep(const std::string& source, const std::string& target, detail::Failure& why) {
    if (!step(&why)) return false;
    if (faults.targetHeld) {
        why = detail::Failure::InUse;
        return false;
    }
    return detail::replaceWith(source, target, why);
}

enum class Outcome { Done, InUse, Failed };

bool writeTemporary(const std::string& temp, const std::uint8_t* data, std::size_t size) {
    FileHandle file(step() ? detail::createExclusive(temp) : InvalidHandle);
    if (!file) return false;
    return writeStep(file.h, data, size) && step() && detail::flush(file.h);
}

// Puts the original bytes back after a failed rewrite in place; best effort, since the
// failure that brought us here may well stop this too.
void restore(NativeHandle file, const std::vector<std::uint8_t>& original) {
    if (rewindFile(file) && detail::writeAll(file, original.data(), original.size()) &&
        detail::truncateHere(file))
        detail::flush(file);
}

// The game may hold the track open while F5 is used, and then the file cannot be
// replaced; rewriting it in place is the only way left to honour the player's press.
Outcome rewriteInPlace(const std::string& path, const std::uint8_t* data, std::size_t size) {
    detail::Failure why = detail::Failure::None;
    FileHandle file(step(&why) ? detail::openForUpdate(path, why) : InvalidHandle);
    if (!file) return why == detail::Failure::InUse ? Outcome::InUse : Outcome::Failed;

    const std::int64_t length = fileLength(file.h);
    if (length < 0 || !step()) return Outcome::Failed;
    std::vector<std::uint8_t> original(static_cast<std::size_t>(length));
    if (readBytes(file.h, original.data(), length) != length || !step()) return Outcome::Failed;

    if (step() && rewindFile(file.h) && writeStep(file.h, data, size) && step() &&
        detail::truncateHere(file.h) && step() && detail::flush(file.h))
        return Outcome::Done;
    restore(file.h, original);
    return Outcome::Failed;
}

}  // namespace

std::string temporaryPathFor(const std::string& path) { return path + ".tarvik-tmp"; }

void injectWriteFaults(const WriteFaults& plan) { faults = plan; }

int stepsOfLastWrite() { return stepsTaken; }

bool writeFileSafely(const std::string& path, const std::uint8_t* data, std::size_t size) {
    stepsTaken = 0;
    if (detail::isReadOnly(path)) return false;

    const std::string temp = temporaryPathFor(path);
    if (!writeTemporary(temp, data, size)) {
        detail::removeFile(temp);
        return false;
    }
    bool written = false;
    for (int attempt = 0; attempt < Attempts && !written; ++attempt) {
        if (attempt > 0) detail::pause(RetryPauseMs);
        detail::Failure why = detail::Failure::None;
        if (replaceStep(temp, path, why)) return true;
        if (why != detail::Failure::InUse) break;
        const Outcome inPlace = rewriteInPlace(path, data, size);
        written = inPlace == Outcome::Done;
        if (inPlace == Outcome::Failed) break;
    }
    detail::removeFile(temp);
    return written;
}

}  // namespace os
