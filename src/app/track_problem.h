#pragma once

// Why a track could not be loaded or written, as a cause and its details: the window and
// tarvik-cli each turn it into their own words at the edge, and nothing matches words to
// find the cause again.

#include <cstdint>
#include <string>

enum class TrackCause {
    None,
    // The track file cannot be read, or cannot be a track.
    NotFound,
    NotRegularFile,
    NoPermissionToRead,
    HeldByAnotherProgram,  // also: another run of the tool holds its lock
    CannotOpen,
    CannotRead,
    TooShort,       // `length`
    TooLarge,       // `length`
    OffsetOutside,  // `offset` outside a file of `length`
    // What a write needs.
    NoTrackChosen,
    NotLoaded,
    EmptyTrack,
    NoRecordsBlock,
    NoFullBlock,  // from `offset`
    NoGhostFile,
    GhostUnusable,  // the ghost file is there but cannot serve
    GhostOtherTrack,
    GhostDoesNotFit,
    AlreadyReset,  // the track holds what a reset writes: nothing to do
    // Writing.
    ChangedSinceLoad,
    ReadOnly,
    NoPermissionToWrite,
    FolderRefusesNewFiles,
    DiskFull,
    NameTooLong,
    InTheWay,  // a file at a name the tool keeps for itself: `name`
    // A file at one of the tool's names that the tool cannot prove its own: `name`, and
    // `detail` says what it is ("belongs to user nobody").
    StrangeFile,
    // Another user's process holds the track's lock: `detail` names it where it can.
    HeldByOtherUser,
    NotKept,         // what must be kept before the write (a copy) could not be kept
    VersionNotKept,  // the track as it is could not be kept as a version: `name` says why
    Interrupted,
    IoError,
    // Putting a version or a copy back.
    LinkOfAnotherUser,  // the track's name is a link that user `name` made
    VersionNotATrack,   // the version's bytes cannot be a track: `name` says why
};

struct TrackProblem {
    TrackCause cause = TrackCause::None;
    std::int64_t length = -1;
    std::int32_t offset = 0;
    std::string name;
    std::string detail;
    explicit operator bool() const { return cause != TrackCause::None; }
    bool operator==(TrackCause other) const { return cause == other; }
    bool operator!=(TrackCause other) const { return cause != other; }
};

// The cause in a few plain words, with its details: "read-only", "the 4-byte file is too
// short to be a track (at least 8 bytes)".
std::string describe(const TrackProblem& problem);

// What a load found of a write that a crash or a kill cut short, for the player to be
// told once. Nothing of the track is lost either way.
struct MendedWrite {
    // The track held neither what it was nor what it was to become: it holds what it was.
    bool oldBytesBack = false;
    // Another program had replaced the track since: it stays as that program left it, and
    // what it held before the cut write is kept in `keptAs`.
    bool replacedSince = false;
    // A file that an earlier version left beside the track held other bytes of it: they are
    // kept as a version, in `keptAs`, and the file is gone.
    bool leftoverKept = false;
    std::string keptAs;
    // A journal beside the track that is not of its last write: never applied, and set
    // aside as `setAsideAs` (empty: it could not be moved); `strayWhy` says why it is not.
    std::string strayJournal;
    std::string strayWhy;
    std::string setAsideAs;
    explicit operator bool() const {
        return oldBytesBack || replacedSince || leftoverKept || !strayJournal.empty();
    }
};
