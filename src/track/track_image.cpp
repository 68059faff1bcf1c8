#include "track/track_image.h"

#include <cstring>
#include <string>

#include "os/byte_order.h"
#include "os/file_access.h"
#include "os/game_file.h"
#include "track/fingerprint.h"
#include "track/ghost_file.h"
#include "track/track_write.h"

namespace {

constexpr std::int64_t TrackHeaderSize = 8;  // bytes, the records offset field included

TrackProblem problemOf(TrackCause cause, std::int64_t length = -1, std::int32_t offset = 0) {
    TrackProblem problem;
    problem.cause = cause;
    problem.length = length;
    problem.offset = offset;
    return problem;
}

void refuseLoad(AppState& app, const TrackProblem& problem) {
    app.loadedTrackPath.clear();
    app.loadProblem = problem;
    // An empty file gives a track of no bytes, which the commands' guard turns away before
    // any write is tried.
    if (problem.cause == TrackCause::TooShort && problem.length == 0) app.trackSize = 0;
}

// Writes only from an image that a load of the current track produced.
TrackProblem writeRefusal(const AppState& app) {
    if (app.trackPath == NoneMarker) return problemOf(TrackCause::NoTrackChosen);
    if (!trackLoaded(app)) return problemOf(TrackCause::NotLoaded);
    if (app.trackSize == 0) return problemOf(TrackCause::EmptyTrack);
    if (app.recordsOffset <= 0) return problemOf(TrackCause::NoRecordsBlock);
    return TrackProblem();
}

}  // namespace

TrackCause readCause(os::FileProblem problem) {
    switch (problem) {
        case os::FileProblem::None:
            return TrackCause::None;
        case os::FileProblem::NotFound:
            return TrackCause::NotFound;
        case os::FileProblem::NotRegularFile:
            return TrackCause::NotRegularFile;
        case os::FileProblem::HeldByAnotherProgram:
            return TrackCause::HeldByAnotherProgram;
        case os::FileProblem::NoPermission:
            return TrackCause::NoPermissionToRead;
        case os::FileProblem::Interrupted:
            return TrackCause::Interrupted;
        default:
            return TrackCause::CannotOpen;
    }
}

TrackCause writeCause(os::FileProblem problem) {
    switch (problem) {
        case os::FileProblem::None:
            return TrackCause::None;
        case os::FileProblem::NotFound:
            return TrackCause::NotFound;
        case os::FileProblem::NotRegularFile:
            return TrackCause::NotRegularFile;
        case os::FileProblem::ReadOnly:
            return TrackCause::ReadOnly;
        case os::FileProblem::NoPermission:
            return TrackCause::NoPermissionToWrite;
        case os::FileProblem::FolderRefusesNewFiles:
            return TrackCause::FolderRefusesNewFiles;
        case os::FileProblem::DiskFull:
            return TrackCause::DiskFull;
        case os::FileProblem::HeldByAnotherProgram:
            return TrackCause::HeldByAnotherProgram;
        case os::FileProblem::AlreadyExists:
            return TrackCause::InTheWay;
        case os::FileProblem::NameTooLong:
            return TrackCause::NameTooLong;
        case os::FileProblem::Changed:
            return TrackCause::ChangedSinceLoad;
        case os::FileProblem::Interrupted:
            return TrackCause::Interrupted;
        case os::FileProblem::IoError:
            break;
    }
    return TrackCause::IoError;
}

Text describeReadProblem(os::FileProblem problem) {
    TrackProblem described;
    described.cause = readCause(problem);
    return describe(described);
}

Text deriveGhostPath(const Text& trackPath) {
    const std::size_t kept = trackPath.size() > 4 ? trackPath.size() - 4 : 0;
    return trackPath.substr(0, kept) + ".flg";
}

void readTrackFile(const Text& path, TrackRead& read) {
    read.problem = TrackProblem();
    read.recordsOffset = 0;
    os::FileProblem opened = os::FileProblem::None;
    os::FileHandle file(os::openForReading(path, &opened));
    read.opened = static_cast<bool>(file);
    const std::int64_t length = file ? os::fileLength(file.get()) : -1;
    if (!file || length < 0 || length > TrackImageCapacity) {
        read.bytes.clear();
        read.problem = !file        ? problemOf(readCause(opened))
                       : length < 0 ? problemOf(TrackCause::CannotRead)
                                    : problemOf(TrackCause::TooLarge, length);
        return;
    }
    // Memory that held the same track before is read into as it is, not cleared first.
    read.bytes.resize(static_cast<std::size_t>(length));
    if (os::readBytes(file.get(), read.bytes.data(), length) != length) {
        read.bytes.clear();
        read.problem = problemOf(TrackCause::CannotRead);
        return;
    }
    takeAsTrack(read);
}

void takeAsTrack(TrackRead& read) {
    read.problem = TrackProblem();
    read.recordsOffset = 0;
    const auto length = static_cast<std::int64_t>(read.bytes.size());
    if (length > TrackImageCapacity) {
        read.problem = problemOf(TrackCause::TooLarge, length);
        return;
    }
    if (length < TrackHeaderSize) {
        read.problem = problemOf(TrackCause::TooShort, length);
        return;
    }
    const auto offset = static_cast<std::int32_t>(os::littleEndian(read.bytes.data() + 4, 4));
    if (offset < 0 || offset > length)
        read.problem = problemOf(TrackCause::OffsetOutside, length, offset);
    else
        read.recordsOffset = offset;
}

void applyLoad(AppState& app, const TrackRead& read, const os::GameFile& trackFile,
               const os::GameFile& ghostFile, GhostReading* ghost, bool samePrefix) {
    app.ghostFingerprint.clear();
    if (!read.loaded()) return refuseLoad(app, read.problem);
    std::uint8_t* image = app.trackImage.get();
    const std::size_t offset = static_cast<std::size_t>(read.recordsOffset);
    // The fingerprint is worked out once per track: a write that reads the track again finds
    // the same bytes before the records block nearly always.
    samePrefix = samePrefix || (trackLoaded(app) && app.recordsOffset == read.recordsOffset &&
                                !app.trackFingerprint.empty() &&
                                std::memcmp(image, read.bytes.data(), offset) == 0);
    // Of a track read again, only what follows the records offset can be new.
    const std::size_t same = samePrefix ? offset : 0;
    std::memcpy(image + same, read.bytes.data() + same, read.bytes.size() - same);
    app.trackSize = static_cast<std::int32_t>(read.bytes.size());
    app.recordsOffset = read.recordsOffset;
    if (!samePrefix) app.trackFingerprint = computeFingerprint(image, offset);
    app.trackFile = trackFile.read == app.trackPath ? Text() : trackFile.read;
    app.trackFileWhy = trackFile.read == app.trackPath ? Text() : trackFile.why;
    app.ghostFile = ghostFile.read == app.ghostPath ? Text() : ghostFile.read;
    app.ghostFileWhy = ghostFile.read == app.ghostPath ? Text() : ghostFile.why;
    readGhost(app, ghostFound(app) ? ghostFile.read : app.ghostPath, ghost);
    prepareRecordsBlock(app);
    app.loadedTrackPath = app.trackPath;
    app.loadProblem = TrackProblem();
}

void loadTrack(AppState& app, std::vector<std::uint8_t>* fileBytes, GhostReading* ghost,
               const os::FileSystem& files) {
    app.ghostFingerprint.clear();
    const os::GameFile track = os::gameFile(app.trackPath, files);
    app.mended = mendInterruptedWrite(app, track.write, files);
    TrackRead read;
    readTrackFile(track.read, read);
    const os::GameFile ghostFile =
        ghostFound(app) ? os::gameFile(app.ghostPath, files) : os::GameFile{};
    applyLoad(app, read, track, ghostFile, ghost);
    if (fileBytes != nullptr && read.loaded()) *fileBytes = read.bytes;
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

TrackProblem resetRefusal(const AppState& app) {
    TrackProblem refusal = writeRefusal(app);
    // A track that stops inside its records block would be padded with bytes it never
    // held; refuse instead.
    if (!refusal && app.trackSize < static_cast<std::int64_t>(app.recordsOffset) + RecordsBlockSize)
        refusal = problemOf(TrackCause::NoFullBlock, app.trackSize, app.recordsOffset);
    return refusal;
}

TrackProblem restoreRefusal(const AppState& app) {
    TrackProblem refusal = writeRefusal(app);
    if (!refusal && !ghostFound(app)) refusal = problemOf(TrackCause::NoGhostFile);
    if (!refusal &&
        (app.ghostSize < 0 ||
         static_cast<std::int64_t>(app.recordsOffset) + app.ghostSize > TrackImageCapacity))
        refusal = problemOf(TrackCause::GhostDoesNotFit);
    return refusal;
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
