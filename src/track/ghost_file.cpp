#include "track/ghost_file.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "os/file_access.h"

Text readLine(const std::uint8_t* data, std::size_t size, std::size_t& position) {
    const std::size_t start = position;
    while (position < size && data[position] != '\r' && data[position] != '\n' &&
           data[position] != 0)
        ++position;
    Text line(reinterpret_cast<const char*>(data) + start, position - start);
    if (position < size) {
        const bool carriageReturn = data[position] == '\r';
        ++position;
        if (carriageReturn && position < size && data[position] == '\n') ++position;
    }
    return line;
}

Text ghostLengthProblem(std::int64_t length, std::int32_t recordsOffset) {
    const std::int64_t blockSize = length - GhostHeaderSize;
    if (blockSize < 0)
        return "shorter than the " + std::to_string(GhostHeaderSize) +
               "-byte header: " + std::to_string(length) + " bytes";
    const std::int64_t room = static_cast<std::int64_t>(TrackImageCapacity) - recordsOffset;
    if (blockSize > room)
        return "its " + std::to_string(blockSize) +
               "-byte block does not fit after records offset " + std::to_string(recordsOffset) +
               " (room for " + std::to_string(room) + " bytes)";
    return Text();
}

Text ghostLineProblem(std::size_t blockStart) {
    // The block is taken as the file's length less the header, so it is all there only
    // when it starts no later than the header's end.
    if (blockStart <= static_cast<std::size_t>(GhostHeaderSize)) return Text();
    return "its first line and line end take " + std::to_string(blockStart) + " bytes, not " +
           std::to_string(GhostHeaderSize) + ", so its block is not all there";
}

namespace {

// Reads the ghost file at `path` once: enough of it for every fact, and the block when
// it can serve; whether it can.
bool readGhostFile(const Text& path, std::int32_t recordsOffset, GhostReading& reading,
                   std::vector<std::uint8_t>& bytes, std::size_t& blockStart) {
    os::FileHandle file(os::openForReading(path, &reading.openProblem));
    reading.opened = static_cast<bool>(file);
    if (!file) return false;
    const std::int64_t length = os::fileLength(file.get());
    if (length < 0) {
        reading.damage = "its length cannot be read";
        return false;
    }
    reading.fileSize = length;

    // A file that can serve is at most a header longer than the room in the image, so it
    // is read whole and the line rule applied to the bytes rather than to the stream. Of
    // a longer one, as much is read, which shows its first line if it has one.
    const std::int64_t wanted =
        std::min<std::int64_t>(length, std::int64_t{TrackImageCapacity} + GhostHeaderSize);
    bytes.resize(static_cast<std::size_t>(wanted));
    if (os::readBytes(file.get(), bytes.data(), wanted) != wanted) {
        reading.damage = "the file cannot be read";
        return false;
    }
    blockStart = 0;
    reading.firstLine = readLine(bytes.data(), bytes.size(), blockStart);
    reading.firstLineKnown = wanted == length || blockStart < bytes.size();

    reading.damage = ghostLengthProblem(length, recordsOffset);
    if (reading.damage.empty()) reading.damage = ghostLineProblem(blockStart);
    return reading.damage.empty();
}

}  // namespace

void readGhost(AppState& app, const Text& file, GhostReading* reading) {
    GhostReading found;
    std::vector<std::uint8_t> bytes;
    std::size_t blockStart = 0;
    const bool serves = readGhostFile(file, app.recordsOffset, found, bytes, blockStart);
    const bool longLine = !serves && app.takeLongGhostLine && found.opened &&
                          blockStart > static_cast<std::size_t>(GhostHeaderSize) &&
                          blockStart > found.firstLine.size() &&  // a line end was there
                          ghostLengthProblem(found.fileSize, app.recordsOffset).empty();
    if (!serves && !longLine) {
        app.ghostPath = NoneMarker;
    } else {
        // The block of a longer first line is shorter than the header's length says; only
        // its own bytes are taken, never image bytes after them.
        app.ghostSize = static_cast<std::int32_t>(
            bytes.size() - std::max(blockStart, static_cast<std::size_t>(GhostHeaderSize)));
        app.ghostFingerprint = found.firstLine;
        if (app.ghostSize > 0)
            std::memcpy(app.trackImage.get() + app.recordsOffset, bytes.data() + blockStart,
                        static_cast<std::size_t>(app.ghostSize));
    }
    if (reading != nullptr) *reading = std::move(found);
}

bool ghostFound(const AppState& app) { return app.ghostPath != NoneMarker; }

// An empty fingerprint is that of a track that was never loaded; it matches nothing,
// least of all the empty first line of a ghost that was never read either.
bool ghostMatches(const AppState& app) {
    return ghostFound(app) && !app.trackFingerprint.empty() &&
           app.ghostFingerprint == app.trackFingerprint;
}
