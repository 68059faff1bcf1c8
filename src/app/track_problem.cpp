#include "app/track_problem.h"

#include "app/app_state.h"
#include "os/file_access.h"

std::string describe(const TrackProblem& problem) {
    const std::string length = std::to_string(problem.length);
    const std::string offset = std::to_string(problem.offset);
    switch (problem.cause) {
        case TrackCause::None:
            return "no problem";
        case TrackCause::NotFound:
            return "not found";
        case TrackCause::NotRegularFile:
            return "not a regular file";
        case TrackCause::NoPermissionToRead:
            return "no permission to read";
        case TrackCause::HeldByAnotherProgram:
            return "held by another program";
        case TrackCause::CannotOpen:
            return "the file cannot be opened for reading";
        case TrackCause::CannotRead:
            return "the file cannot be read";
        case TrackCause::TooShort:
            return "the " + length + "-byte file is too short to be a track (at least 8 bytes)";
        case TrackCause::TooLarge:
            return "the " + length + "-byte file is larger than a track can be (" +
                   std::to_string(TrackImageCapacity) + " bytes)";
        case TrackCause::OffsetOutside:
            return "records offset " + offset + " lies outside the " + length + "-byte file";
        case TrackCause::NoTrackChosen:
            return "no track is chosen";
        case TrackCause::NotLoaded:
            return "the track was not loaded";
        case TrackCause::EmptyTrack:
            return "the track file is empty";
        case TrackCause::NoRecordsBlock:
            return "the track has no records block (records offset 0)";
        case TrackCause::NoFullBlock:
            return "the track holds no full records block (9625 bytes from offset " + offset + ")";
        case TrackCause::NoGhostFile:
            return "no ghost file";
        case TrackCause::GhostUnusable:
            return "the ghost file cannot serve";
        case TrackCause::GhostOtherTrack:
            return "the ghost file belongs to another track";
        case TrackCause::GhostDoesNotFit:
            return "the ghost block does not fit the track";
        case TrackCause::AlreadyReset:
            return "already reset";
        case TrackCause::ChangedSinceLoad:
            return "the track changed since it was loaded";
        case TrackCause::ReadOnly:
            return "read-only";
        case TrackCause::NoPermissionToWrite:
            return "no permission to write";
        case TrackCause::FolderRefusesNewFiles:
            return "the folder refuses new files";
        case TrackCause::DiskFull:
            return "the disk is full";
        case TrackCause::NameTooLong:
            return "the name is too long";
        case TrackCause::InTheWay:
            return problem.name + " is in the way: the tool keeps that name for its journal";
        case TrackCause::StrangeFile:
            return (problem.name == os::LockFileName ? "the lock file " : "") + problem.name +
                   " beside the track " + problem.detail;
        case TrackCause::HeldByOtherUser:
            return "its lock (" + std::string(os::LockFileName) + " beside it) is held by " +
                   (problem.detail.empty() ? "a process of another user" : problem.detail);
        case TrackCause::VersionNotKept:
            return "the track as it is could not be kept as a version (" + problem.name + ")";
        case TrackCause::NotKept:
            return "what must be kept before the write could not be kept";
        case TrackCause::Interrupted:
            return "interrupted";
        case TrackCause::LinkOfAnotherUser:
            return "its name is a link that user " + problem.name +
                   " made, not you or the track's owner";
        case TrackCause::VersionNotATrack:
            return "the version holds no track (" + problem.name + ")";
        case TrackCause::IoError:
            break;
    }
    return "an input/output error";
}
