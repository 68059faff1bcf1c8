// Arbitrary track and ghost bytes through a load and both writes. Any write that puts
// a byte into the track which came neither from the track as loaded, nor from the
// ghost as read, nor from the reset values, or any refused write that changes the
// file, stops the fuzzer.
//
// Input: flags (1 byte), track length (3 bytes), ghost block length (3 bytes), then
// the payload from which the track and the ghost are cut. The lengths let small inputs
// make tracks of any size up to past the image. Flags: 1 brings the records offset
// inside the track, 2 writes a ghost file, 4 gives it the track's fingerprint, bits 3-5
// otherwise take its first line from the payload, bits 5-7 all set allow large files.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "os/file_access.h"
#include "track/fingerprint.h"
#include "track/ghost_file.h"
#include "track/track_image.h"
#include "track/track_write.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A folder of this process's own, removed when the run ends.
struct Scratch {
    std::string dir;
    Scratch() {
        const char* base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
        dir = std::string(base) + "/tarvik-fuzz-" + std::to_string(::getpid());
        std::filesystem::create_directories(dir);
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

const std::string& scratch() {
    static const Scratch folder;
    return folder.dir;
}

// Plain system calls: stream iterators, instrumented byte by byte, would make each
// run of a large track take a tenth of a second.
void put(const std::string& path, const Bytes& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) std::abort();
    if (!bytes.empty() &&
        ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        std::abort();
    ::close(fd);
}

Bytes get(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return Bytes();
    struct stat info {};
    ::fstat(fd, &info);
    Bytes bytes(static_cast<std::size_t>(info.st_size));
    if (!bytes.empty() &&
        ::read(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        std::abort();
    ::close(fd);
    return bytes;
}

void check(bool rule) {
    if (!rule) __builtin_trap();
}

// The payload repeated to `length` bytes, starting `shift` bytes into it; doubling
// copies keep this quick for a megabyte made of a few payload bytes.
Bytes cycle(const std::uint8_t* payload, std::size_t payloadSize, std::size_t length,
            std::size_t shift) {
    Bytes bytes(length, 0);
    if (payloadSize == 0 || length == 0) return bytes;
    const std::size_t from = shift % payloadSize;
    std::size_t done = std::min(length, payloadSize - from);
    std::memcpy(bytes.data(), payload + from, done);
    if (done < length) {
        const std::size_t rest = std::min(length - done, from);
        std::memcpy(bytes.data() + done, payload, rest);
        done += rest;
    }
    while (done < length) {
        const std::size_t chunk = std::min(done, length - done);
        std::memcpy(bytes.data() + done, bytes.data(), chunk);
        done += chunk;
    }
    return bytes;
}

bool sameBytes(const Bytes& a, const Bytes& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

std::uint8_t resetByte(std::size_t j) {
    return j % 2 == 0 ? ResetLapTime & 0xff : ResetLapTime >> 8;
}

std::size_t read24(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 7) return 0;
    const std::uint8_t flags = data[0];
    // Files near the size of the image are slow to make and check; one input in eight
    // may have them, the rest stay below 40000 bytes, which still holds whole blocks.
    const bool large = (flags & 0xE0) == 0xE0;
    const std::size_t trackLength =
        large ? std::min<std::size_t>(read24(data + 1), TrackImageCapacity + 16)
              : read24(data + 1) % 40000;
    const std::size_t ghostLength =
        large ? std::min<std::size_t>(read24(data + 4), TrackImageCapacity + 64)
              : read24(data + 4) % 20000;
    const std::uint8_t* payload = data + 7;
    const std::size_t payloadSize = size - 7;

    Bytes track = cycle(payload, payloadSize, trackLength, 0);
    if ((flags & 1) && trackLength >= 8) {
        // Most raw offsets lie outside the file; this flag brings them inside.
        std::uint32_t raw = 0;
        std::memcpy(&raw, track.data() + 4, 4);
        const std::uint32_t offset = raw % static_cast<std::uint32_t>(trackLength + 1);
        std::memcpy(track.data() + 4, &offset, 4);
    }
    const std::string trackPath = scratch() + "/t.trk";
    const std::string ghostPath = deriveGhostPath(trackPath);
    put(trackPath, track);

    Bytes ghost;
    const bool ghostWritten = flags & 2;
    if (ghostWritten) {
        std::int32_t offset = 0;
        if (trackLength >= 8) std::memcpy(&offset, track.data() + 4, 4);
        std::string line;
        if ((flags & 4) && offset >= 0 && static_cast<std::size_t>(offset) <= trackLength)
            line = computeFingerprint(track.data(), static_cast<std::size_t>(offset)) + "\r\n";
        else
            line = std::string(reinterpret_cast<const char*>(payload),
                               std::min<std::size_t>(payloadSize, (flags >> 3) & 63));
        ghost.assign(line.begin(), line.end());
        const Bytes block = cycle(payload, payloadSize, ghostLength, 7);
        ghost.insert(ghost.end(), block.begin(), block.end());
        put(ghostPath, ghost);
    } else {
        std::filesystem::remove(ghostPath);
    }

    // One state for the whole run, as in the program: loads follow earlier loads.
    static AppState app;
    app.trackPath = trackPath;
    app.ghostPath = ghostPath;
    loadTrack(app);
    const bool loaded = app.loadedTrackPath == trackPath;
    if (!loaded) {
        resetRecords(app);
        check(!app.lastWriteOk);
        restoreGhost(app);
        check(!app.lastWriteOk);
        check(sameBytes(get(trackPath), track));
        return 0;
    }
    const auto offset = static_cast<std::size_t>(app.recordsOffset);
    check(trackLength >= 8 && trackLength <= static_cast<std::size_t>(TrackImageCapacity));
    check(offset <= trackLength);
    check(static_cast<std::size_t>(app.trackSize) == trackLength);

    // Where the ghost block starts in the ghost file, by the line rule.
    const bool ghostRead = ghostFound(app);
    check(!ghostRead || ghostWritten);
    std::size_t blockStart = 0;
    if (ghostRead) readLine(ghost.data(), ghost.size(), blockStart);
    auto fromGhost = [&](std::size_t j, std::uint8_t b) {
        return ghostRead && j < static_cast<std::size_t>(app.ghostSize) &&
               blockStart + j < ghost.size() && ghost[blockStart + j] == b;
    };
    auto fromReset = [&](std::size_t j, std::uint8_t b) {
        if (j < 14) return b == resetByte(j);
        return !ghostRead && b == 0;
    };

    resetRecords(app);
    Bytes written = get(trackPath);
    if (app.lastWriteOk) {
        check(written.size() == offset + RecordsBlockSize);
        check(offset == 0 || std::memcmp(track.data(), written.data(), offset) == 0);
        for (std::size_t j = 0; j < static_cast<std::size_t>(RecordsBlockSize); ++j) {
            const std::uint8_t b = written[offset + j];
            const bool fromTrack = offset + j < track.size() && track[offset + j] == b;
            check(fromTrack || fromGhost(j, b) || fromReset(j, b));
        }
    } else {
        check(sameBytes(written, track));
    }

    put(trackPath, track);
    restoreGhost(app);
    written = get(trackPath);
    if (app.lastWriteOk) {
        check(ghostRead);
        check(written.size() == offset + static_cast<std::size_t>(app.ghostSize));
        check(offset == 0 || std::memcmp(track.data(), written.data(), offset) == 0);
        for (std::size_t j = 0; offset + j < written.size(); ++j) {
            const std::uint8_t b = written[offset + j];
            check(fromGhost(j, b) || (j < 14 && b == resetByte(j)));
        }
    } else {
        check(sameBytes(written, track));
    }
    for (const auto& entry : std::filesystem::directory_iterator(scratch()))
        check(!os::isToolFileName(entry.path().filename().string()));
    return 0;
}
