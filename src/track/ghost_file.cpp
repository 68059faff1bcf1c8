#include "track/ghost_file.h"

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

void forgetGhost(AppState& app) { app.ghostPath = NoneMarker; }

}  // namespace

void readGhost(AppState& app, const Text& path) {
    os::FileHandle file(os::openForReading(path));
    if (!file) return forgetGhost(app);

    const std::int64_t length = os::fileLength(file.get());
    const std::int64_t blockSize = length - GhostHeaderSize;
    if (!ghostLengthProblem(length, app.recordsOffset).empty()) return forgetGhost(app);

    // The whole file is at most a header longer than the room in the image, so it is
    // read at once and the line rule applied to the bytes rather than to the stream.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    if (os::readBytes(file.get(), bytes.data(), length) != length) return forgetGhost(app);

    std::size_t position = 0;
    Text line = readLine(bytes.data(), bytes.size(), position);
    if (!ghostLineProblem(position).empty()) return forgetGhost(app);

    app.ghostSize = static_cast<std::int32_t>(blockSize);
    app.ghostFingerprint = std::move(line);
    if (blockSize > 0)
        std::memcpy(app.trackImage.get() + app.recordsOffset, bytes.data() + position,
                    static_cast<std::size_t>(blockSize));
}

bool ghostFound(const AppState& app) { return app.ghostPath != NoneMarker; }

// An empty fingerprint is that of a track that was never loaded; it matches nothing,
// least of all the empty first line of a ghost that was never read either.
bool ghostMatches(const AppState& app) {
    return ghostFound(app) && !app.trackFingerprint.empty() &&
           app.ghostFingerprint == app.trackFingerprint;
}
