#include "track/track_image.h"

#include <cstring>
#include <string>

#include "os/byte_order.h"
#include "os/file_access.h"
#include "os/game_file.h"
#include "track/fingerprint.h"
#include "track/ghost_file.h"

namespace {

constexpr std::int64_t TrackHeaderSize = 8;  // bytes, the records offset field included

void refuseLoad(AppState& app, Text problem) {
    app.loadedTrackPath.clear();
    app.loadProblem = std::move(problem);
}

// Writes only from an image that a load of the current track produced.
Text writeRefusal(const AppState& app) {
    if (app.trackPath == NoneMarker) return "no track is chosen";
    if (!trackLoaded(app)) return "the track was not loaded";
    if (app.trackSize == 0) return "the track file is empty";
    if (app.recordsOffset <= 0) return "the track has no records block (records offset 0)";
    return Text();
}

void writeImage(AppState& app, std::int64_t length, const os::FileSystem& files) {
    const os::GameFile file = os::gameFile(app.trackPath, files);
    os::FileLock lock;
    os::FileProblem problem = files.lock(file.write, lock);
    if (problem == os::FileProblem::None) {
        // The bytes before the records block are the editor's; ours are only the block,
        // which the game itself rewrites while racing.
        os::Unchanged loaded;
        loaded.bytes = app.trackImage.get();
        loaded.count = static_cast<std::size_t>(app.recordsOffset);
        problem = os::writeGameFile(file, app.trackImage.get(), static_cast<std::size_t>(length),
                                    files, loaded)
                      .problem;
    }
    app.lastWriteOk = problem == os::FileProblem::None;
    if (problem == os::FileProblem::Changed)
        app.lastWriteProblem = TrackChangedSinceLoad;
    else if (!app.lastWriteOk)
        app.lastWriteProblem = os::describe(problem);
}

}  // namespace

Text describeReadProblem(os::FileProblem problem) {
    switch (problem) {
        case os::FileProblem::NotFound:
        case os::FileProblem::NotRegularFile:
        case os::FileProblem::HeldByAnotherProgram:
            return os::describe(problem);
        case os::FileProblem::NoPermission:
            return "no permission to read";
        default:
            return "the file cannot be opened for reading";
    }
}

Text deriveGhostPath(const Text& trackPath) {
    const std::size_t kept = trackPath.size() > 4 ? trackPath.size() - 4 : 0;
    return trackPath.substr(0, kept) + ".flg";
}

void loadTrack(AppState& app, std::vector<std::uint8_t>* fileBytes, GhostReading* ghost,
               const os::FileSystem& files) {
    app.ghostFingerprint.clear();
    const os::GameFile track = os::gameFile(app.trackPath, files);
    os::FileProblem problem = os::FileProblem::None;
    os::FileHandle file(os::openForReading(track.read, &problem));
    if (!file) return refuseLoad(app, describeReadProblem(problem));

    const std::int64_t length = os::fileLength(file.get());
    if (length < 0) return refuseLoad(app, "the file's length cannot be read");
    if (length < TrackHeaderSize)
        return refuseLoad(app, "the " + std::to_string(length) +
                                   "-byte file is too short to be a track (at least 8 bytes)");
    if (length > TrackImageCapacity)
        return refuseLoad(app, "the " + std::to_string(length) +
                                   "-byte file is larger than a track can be (1000000 bytes)");

    // The offset is checked before the image is touched, so that a file that cannot be
    // a track leaves the previous load intact.
    std::uint8_t header[TrackHeaderSize];
    if (os::readBytes(file.get(), header, TrackHeaderSize) != TrackHeaderSize ||
        !os::rewindFile(file.get()))
        return refuseLoad(app, "the file cannot be read");
    const auto offset = static_cast<std::int32_t>(os::littleEndian(header + 4, 4));
    if (offset < 0 || offset > length)
        return refuseLoad(app, "records offset " + std::to_string(offset) + " lies outside the " +
                                   std::to_string(length) + "-byte file");

    std::uint8_t* image = app.trackImage.get();
    if (os::readBytes(file.get(), image, length) != length) {
        // Part of the image may now hold this file's bytes: the writes stay refused
        // until a load succeeds.
        return refuseLoad(app, "the file cannot be read");
    }
    file.reset();
    if (fileBytes != nullptr) fileBytes->assign(image, image + length);

    app.trackSize = static_cast<std::int32_t>(length);
    app.recordsOffset = offset;
    app.trackFingerprint = computeFingerprint(image, static_cast<std::size_t>(offset));
    app.trackFile = track.read == app.trackPath ? Text() : track.read;
    app.trackFileWhy = track.read == app.trackPath ? Text() : track.why;
    const os::GameFile ghostFile =
        ghostFound(app) ? os::gameFile(app.ghostPath, files) : os::GameFile{};
    app.ghostFile = ghostFile.read == app.ghostPath ? Text() : ghostFile.read;
    app.ghostFileWhy = ghostFile.read == app.ghostPath ? Text() : ghostFile.why;
    readGhost(app, ghostFound(app) ? ghostFile.read : app.ghostPath, ghost);
    prepareRecordsBlock(app);
    app.loadedTrackPath = app.trackPath;
    app.loadProblem.clear();
}

void prepareRecordsBlock(AppState& app) {
    if (static_cast<std::int64_t>(app.trackSize) <=
        static_cast<std::int64_t>(app.recordsOffset) + RecordsBlockSize - 1)
        return;
    std::uint8_t* block = app.trackImage.get() + app.recordsOffset;
    int firstReset = 2;
    if (!ghostFound(app)) {
        std::memset(block, 0, RecordsBlockSize);
        firstReset = 0;
    }
    for (int word = firstReset; word < RecordWordCount; ++word)
        os::storeLittleEndian(block + 2 * word, ResetLapTime, 2);
}

Text resetRefusal(const AppState& app) {
    Text refusal = writeRefusal(app);
    // A track that stops inside its records block would be padded with bytes it never
    // held; refuse instead.
    if (refusal.empty() &&
        app.trackSize < static_cast<std::int64_t>(app.recordsOffset) + RecordsBlockSize)
        refusal = "the track holds no full records block (" + std::to_string(RecordsBlockSize) +
                  " bytes from offset " + std::to_string(app.recordsOffset) + ")";
    return refusal;
}

Text restoreRefusal(const AppState& app) {
    Text refusal = writeRefusal(app);
    if (refusal.empty() && !ghostFound(app)) refusal = "no ghost file was read for the track";
    if (refusal.empty() &&
        (app.ghostSize < 0 ||
         static_cast<std::int64_t>(app.recordsOffset) + app.ghostSize > TrackImageCapacity))
        refusal = "the ghost block does not fit the track";
    return refusal;
}

void resetRecords(AppState& app, const os::FileSystem& files) {
    app.lastWriteOk = false;
    app.lastWriteProblem = resetRefusal(app);
    if (!app.lastWriteProblem.empty()) return;
    writeImage(app, static_cast<std::int64_t>(app.recordsOffset) + RecordsBlockSize, files);
}

void restoreGhost(AppState& app, const os::FileSystem& files) {
    app.lastWriteOk = false;
    app.lastWriteProblem = restoreRefusal(app);
    if (!app.lastWriteProblem.empty()) return;
    writeImage(app, static_cast<std::int64_t>(app.recordsOffset) + app.ghostSize, files);
}

bool writeFoundTrackChanged(const AppState& app) {
    return !app.lastWriteOk && app.lastWriteProblem == TrackChangedSinceLoad;
}

bool trackLoaded(const AppState& app) {
    return !app.loadedTrackPath.empty() && app.loadedTrackPath == app.trackPath;
}

std::array<std::uint16_t, RecordWordCount> recordWordsAt(const std::uint8_t* block) {
    std::array<std::uint16_t, RecordWordCount> words{};
    for (int i = 0; i < RecordWordCount; ++i)
        words[i] = static_cast<std::uint16_t>(os::littleEndian(block + 2 * i, 2));
    return words;
}
