#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "os/file_access.h"
#include "os/path_parts.h"

namespace os {
namespace {

// A virus scanner or the game itself may hold a file for a moment: a few tries spread
// over about 300 ms ride that out without making an F5 press feel slow.
constexpr int Attempts = 6;
constexpr int RetryPauseMs = 50;

// Temporary names: a fixed prefix and suffix around random letters, short whatever the
// target's name is, so that a long track name never makes the write fail.
const char* const TemporaryPrefix = ".tarvik-";
const char* const TemporarySuffix = ".tmp";
constexpr std::size_t TemporaryRandomLength = 12;

WriteResult done() { return {true, FileProblem::None}; }
WriteResult failed(FileProblem problem) { return {false, problem}; }

// A scanner that looks at a fresh file may hold it for a moment, so that a removal right
// after a failed write fails once; a second try after a pause keeps the name from staying.
void removeTemporary(const FileSystem& files, const std::string& path) {
    const FileProblem problem = files.remove(path);
    if (problem == FileProblem::None || problem == FileProblem::NotFound) return;
    files.pause(RetryPauseMs);
    files.remove(path);
}

// What a temporary file is to be: where, and whose mode, owner and attributes it takes.
struct TemporaryFor {
    std::string folder;
    const FileFacts* model = nullptr;  // none: a new file's defaults
    // Whether a model's owner that cannot be given stops the file (the old file must then
    // be rewritten in place), or the file goes on with the user's own.
    bool identityRequired = true;
};

// The new bytes in a file of our own, flushed and closed. Removes the file again unless
// it is handed on in `temp`. `identityLost` tells that it stopped because the model's
// owner could not be given.
FileProblem writeTemporary(const FileSystem& files, const TemporaryFor& wanted,
                           const std::uint8_t* data, std::size_t size, std::string& temp,
                           bool& identityLost) {
    FileHandle file;
    std::string path;
    FileProblem problem = FileProblem::AlreadyExists;
    // A name taken by a file left behind, or planted, is passed over for another.
    for (int attempt = 0; attempt < 16 && problem == FileProblem::AlreadyExists; ++attempt) {
        path = wanted.folder + files.temporaryName();
        problem = files.createExclusive(path, file);
    }
    if (problem != FileProblem::None) return problem;
    if (wanted.model != nullptr) {
        problem = files.takeIdentity(file.get(), *wanted.model);
        if (problem == FileProblem::NoPermission && !wanted.identityRequired)
            problem = FileProblem::None;
        identityLost = problem == FileProblem::NoPermission;
    }
    if (problem == FileProblem::None) problem = files.write(file.get(), data, size);
    if (problem == FileProblem::None) problem = files.flush(file.get());
    file.reset();
    if (problem != FileProblem::None) {
        removeTemporary(files, path);
        return problem;
    }
    temp = path;
    return FileProblem::None;
}

// Whether the file still holds what was read from it: its first bytes, and with
// `wholeFile` its length too.
bool stillHolds(const Unchanged& unchanged, const std::vector<std::uint8_t>& start,
                std::int64_t length) {
    if (!unchanged.expected()) return true;
    const auto expectedLength = static_cast<std::int64_t>(unchanged.count);
    if (length < expectedLength || (unchanged.wholeFile && length != expectedLength)) return false;
    return start.size() >= unchanged.count &&
           std::equal(unchanged.bytes, unchanged.bytes + unchanged.count, start.begin());
}

// One write of new bytes over an existing file.
struct Rewrite {
    const FileSystem& files;
    const FileFacts& facts;  // the file as it was looked at; facts.target is written
    const std::uint8_t* data;
    std::size_t size;
    const Unchanged& unchanged;
};

// Puts the original bytes back after a failed rewrite in place; best effort, since the
// failure that brought us here may well stop this too.
bool restore(const FileSystem& files, NativeHandle file,
             const std::vector<std::uint8_t>& original) {
    return files.rewind(file) == FileProblem::None &&
           files.write(file, original.data(), original.size()) == FileProblem::None &&
           files.endHere(file) == FileProblem::None && files.flush(file) == FileProblem::None;
}

// Looks at the file that was read once more, just before the write: another program (the
// game's editor) may have saved it since.
FileProblem checkUnchanged(const Rewrite& job) {
    if (!job.unchanged.expected()) return FileProblem::None;
    std::string read = job.facts.target;
    if (!job.unchanged.readFrom.empty()) {
        FileFacts source;
        const FileProblem problem = job.files.inspect(job.unchanged.readFrom, source);
        if (problem != FileProblem::None) return problem;
        if (!source.exists) return FileProblem::Changed;
        read = source.target;
    }
    std::vector<std::uint8_t> start;
    std::int64_t length = 0;
    const FileProblem problem = job.files.readStart(read, job.unchanged.count, start, length);
    if (problem == FileProblem::NotFound) return FileProblem::Changed;
    if (problem != FileProblem::None) return problem;
    return stillHolds(job.unchanged, start, length) ? FileProblem::None : FileProblem::Changed;
}

// The file keeps its name, links and owner; its old bytes wait in a flushed file of our
// own beside it until the new ones are flushed, so that even a power cut in the middle
// leaves them somewhere. Without that file nothing is written.
FileProblem rewriteInPlace(const Rewrite& job) {
    const FileSystem& files = job.files;
    FileHandle file;
    FileProblem problem = files.openForUpdate(job.facts.target, file);
    if (problem != FileProblem::None) return problem;
    std::vector<std::uint8_t> original;
    problem = files.readAll(file.get(), original);
    if (problem != FileProblem::None) return problem;
    const bool holds =
        job.unchanged.readFrom.empty()
            ? stillHolds(job.unchanged, original, static_cast<std::int64_t>(original.size()))
            : checkUnchanged(job) == FileProblem::None;
    if (!holds) return FileProblem::Changed;

    std::string kept;
    bool identityLost = false;
    const TemporaryFor beside{folderPart(job.facts.target), &job.facts, false};
    problem = writeTemporary(files, beside, original.data(), original.size(), kept, identityLost);
    if (problem != FileProblem::None) return problem;

    problem = files.rewind(file.get());
    if (problem == FileProblem::None) problem = files.write(file.get(), job.data, job.size);
    if (problem == FileProblem::None) problem = files.endHere(file.get());
    if (problem == FileProblem::None) problem = files.flush(file.get());
    // Should the old bytes not go back either, their file stays for the player.
    if (problem == FileProblem::None || restore(files, file.get(), original))
        removeTemporary(files, kept);
    return problem;
}

// A file that cannot be replaced without losing what it is (a second link, an owner we
// may not give) is rewritten where it is, waiting a little for another writer.
WriteResult writeInPlace(const Rewrite& job) {
    FileProblem problem = FileProblem::None;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        if (attempt > 0) job.files.pause(RetryPauseMs);
        problem = rewriteInPlace(job);
        if (problem != FileProblem::HeldByAnotherProgram) break;
    }
    return problem == FileProblem::None ? done() : failed(problem);
}

// The game may have the track open while F5 is pressed; a rename over it then fails, so
// fall back to rewriting in place rather than dropping the player's reset. A hold that
// passes within one pause (a scanner, another tool reading the track) is waited out
// first, since a rename is the safer of the two.
WriteResult replaceTarget(const Rewrite& job, const std::string& temp) {
    const FileSystem& files = job.files;
    FileProblem problem = FileProblem::None;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        if (attempt > 0) files.pause(RetryPauseMs);
        problem = checkUnchanged(job);
        if (problem == FileProblem::None) problem = files.replace(temp, job.facts.target);
        if (problem == FileProblem::None) return done();
        if (problem != FileProblem::HeldByAnotherProgram) break;
        if (attempt == 0) continue;
        problem = rewriteInPlace(job);
        if (problem != FileProblem::HeldByAnotherProgram) break;
    }
    removeTemporary(files, temp);
    return problem == FileProblem::None ? done() : failed(problem);
}

// What must hold before anything is written to the file that `path` names.
FileProblem checkTarget(const FileSystem& files, const std::string& path, FileFacts& facts) {
    FileProblem problem = files.inspect(path, facts);
    if (problem != FileProblem::None || !facts.exists) return problem;
    if (!facts.regular) return FileProblem::NotRegularFile;
    // Root may write any file, so the read-only mark decides on its own: a player who
    // marks a track read-only expects it to stay untouched.
    if (facts.readOnly) return FileProblem::ReadOnly;
    // Replacing needs only the folder's rights; the file's own must allow the write too.
    problem = files.checkWriteAccess(facts.target);
    return problem == FileProblem::HeldByAnotherProgram ? FileProblem::None : problem;
}

}  // namespace

bool fileExists(const std::string& path) {
    FileHandle file(openForReading(path));
    return static_cast<bool>(file);
}

namespace detail {
FileProblem readAll(NativeHandle file, std::vector<std::uint8_t>& bytes) {
    const std::int64_t length = fileLength(file);
    if (length < 0) return FileProblem::IoError;
    bytes.resize(static_cast<std::size_t>(length));
    const std::int64_t got = readBytes(file, bytes.data(), length);
    bytes.resize(static_cast<std::size_t>(got));
    return got == length ? FileProblem::None : FileProblem::IoError;
}

FileProblem rewind(NativeHandle file) {
    return rewindFile(file) ? FileProblem::None : FileProblem::IoError;
}
}  // namespace detail

const char* describe(FileProblem problem) {
    switch (problem) {
        case FileProblem::None:
            return "no problem";
        case FileProblem::NotFound:
            return "not found";
        case FileProblem::NotRegularFile:
            return "not a regular file";
        case FileProblem::ReadOnly:
            return "read-only";
        case FileProblem::NoPermission:
            return "no permission to write";
        case FileProblem::FolderRefusesNewFiles:
            return "the folder refuses new files";
        case FileProblem::DiskFull:
            return "the disk is full";
        case FileProblem::HeldByAnotherProgram:
            return "held by another program";
        case FileProblem::AlreadyExists:
            return "a file of that name exists";
        case FileProblem::NameTooLong:
            return "the name is too long";
        case FileProblem::Changed:
            return "the file changed since it was read";
        case FileProblem::IoError:
            break;
    }
    return "an input/output error";
}

bool isTemporaryName(const std::string& fileName) {
    const std::string prefix = TemporaryPrefix;
    const std::string suffix = TemporarySuffix;
    return fileName.size() == prefix.size() + TemporaryRandomLength + suffix.size() &&
           fileName.compare(0, prefix.size(), prefix) == 0 &&
           fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string newTemporaryName() {
    // Uniqueness comes from the exclusive creation; the random letters only keep the
    // name from being guessed in advance, or shared by two writers that start together.
    static std::uint64_t state = [] {
        std::random_device entropy;
        static const int here = 0;
        return (static_cast<std::uint64_t>(entropy()) << 32) ^ entropy() ^
               static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&here));
    }();
    state +=
        0x9E3779B97F4A7C15ull +
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::uint64_t random = state;  // splitmix64
    random = (random ^ (random >> 30)) * 0xBF58476D1CE4E5B9ull;
    random = (random ^ (random >> 27)) * 0x94D049BB133111EBull;
    random ^= random >> 31;

    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = TemporaryPrefix;
    for (std::size_t i = 0; i < TemporaryRandomLength; ++i) {
        name += letters[random % 36];
        random /= 36;
    }
    return name + TemporarySuffix;
}

WriteResult writeFileSafely(const std::string& path, const std::uint8_t* data, std::size_t size,
                            const FileSystem& files, const Unchanged& unchanged) {
    FileFacts facts;
    FileProblem problem = checkTarget(files, path, facts);
    if (problem != FileProblem::None) return failed(problem);
    if (!facts.exists && unchanged.expected() && unchanged.readFrom.empty())
        return failed(FileProblem::Changed);
    const Rewrite job{files, facts, data, size, unchanged};
    // What a new file cannot be given (a second name, encryption, compression, an access
    // list of its own) stays only when the file is rewritten where it is.
    if (facts.links > 1 || facts.encrypted || facts.compressed || facts.explicitAccess)
        return writeInPlace(job);

    std::string temp;
    bool identityLost = false;
    const TemporaryFor beside{folderPart(facts.target), facts.exists ? &facts : nullptr, true};
    problem = writeTemporary(files, beside, data, size, temp, identityLost);
    if (identityLost) return writeInPlace(job);
    if (problem != FileProblem::None) return failed(problem);
    return replaceTarget(job, temp);
}

FileProblem checkWritable(const std::string& path, const FileSystem& files) {
    FileFacts facts;
    return checkTarget(files, path, facts);
}

WriteResult writeNewFileSafely(const std::string& path, const std::uint8_t* data, std::size_t size,
                               const std::string& modelPath, const FileSystem& files) {
    FileFacts facts;
    FileProblem problem = files.inspect(path, facts);
    if (problem != FileProblem::None) return failed(problem);
    if (facts.exists) return failed(FileProblem::AlreadyExists);
    FileFacts model;
    const bool modelled = !modelPath.empty() &&
                          files.inspect(modelPath, model) == FileProblem::None && model.exists &&
                          model.regular;

    std::string temp;
    bool identityLost = false;
    const TemporaryFor beside{folderPart(facts.target), modelled ? &model : nullptr, false};
    problem = writeTemporary(files, beside, data, size, temp, identityLost);
    if (problem == FileProblem::None) problem = files.placeNew(temp, facts.target);
    if (problem == FileProblem::None) return done();
    if (!temp.empty()) removeTemporary(files, temp);
    return failed(problem);
}

}  // namespace os
