#include "track/ghost_file.h"

#include <cstring>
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

namespace {

void forgetGhost(AppState& app) { app.ghostPath = NoneMarker; }

}  // namespace

void readGhost(AppState& app) {
    os::FileHandle file(os::openForReading(app.ghostPath));
    if (!file) return forgetGhost(app);

    const std::int64_t length = os::fileLength(file.get());
    const std::int64_t blockSize = length - GhostHeaderSize;
    if (blockSize < 0 || blockSize > TrackImageCapacity - app.recordsOffset)
        return forgetGhost(app);

    // The whole file is at most a header longer than the room in the image, so it is
    // read at once and the line rule applied to the bytes rather than to the stream.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    if (os::readBytes(file.get(), bytes.data(), length) != length) return forgetGhost(app);

    std::size_t position = 0;
    Text line = readLine(bytes.data(), bytes.size(), position);
    if (position + static_cast<std::size_t>(blockSize) > bytes.size()) return forgetGhost(app);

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
