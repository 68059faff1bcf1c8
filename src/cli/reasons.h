#pragma once

// Why tarvik-cli skipped or refused a track, as a cause: one stable word per cause for
// scripts (`reason_code`), and what the player can do about it, so that every refusal
// says it. README.txt holds the same words in its table of messages.

#include <string>
#include <vector>

#include "app/track_problem.h"

namespace cli {

enum class Reason {
    None,
    // The track as the load and the write find it.
    NotFound,
    NotRegularFile,
    NoPermissionToRead,
    HeldByAnotherProgram,
    CannotRead,
    TooShort,
    TooLarge,
    OffsetOutside,
    NoRecordsBlock,
    NoFullBlock,
    NoGhostFile,
    GhostUnusable,
    GhostOtherTrack,
    GhostDoesNotFit,
    AlreadyReset,
    ChangedSinceLoad,
    ReadOnly,
    NoPermissionToWrite,
    FolderRefusesNewFiles,
    DiskFull,
    NameTooLong,
    InTheWay,
    StrangeFile,
    HeldByOtherUser,
    VersionNotKept,
    Interrupted,
    IoError,
    // The command line's own.
    NoBackupCopy,
    CopyNumbersUsedUp,
    CopyUnreadable,
    CopyNotRemoved,
    FolderUnreadable,
    SameFile,
    NoTracksInFolder,
    OnlyFolders,
    NotInCodePage,
    ListUnreadable,
    // The store of versions.
    NoSuchVersion,
    AmbiguousVersion,
    VersionUnreadable,
    AlreadyHoldsVersion,
    VersionNotATrack,
    // What undo and restore put back, and where.
    CopyNotATrack,
    CopyLinkOutside,
    LinkOfAnotherUser,
};

struct ReasonEntry {
    Reason reason;
    const char* code;     // the word a script tests: "read_only"
    const char* meaning;  // what it means, for the help and the manual page
    const char* advice;   // what the player can do; empty when there is nothing to do
};

// Every reason, in the order the help lists them.
const std::vector<ReasonEntry>& reasonTable();
const ReasonEntry& reasonEntry(Reason reason);

// The command line's reason for a cause that the load or the write found.
Reason reasonOf(TrackCause cause);

// The reason codes with their meanings, for the help of the writing commands.
std::string reasonCodesHelp();

// Words and the advice of their reason: "read-only: clear the read-only flag (Linux:
// chmod u+w TRACK) or copy the track".
// `advice`, when given, stands for the reason's own where another fits the details better.
std::string advised(Reason reason, const std::string& words, const std::string& advice = "");

}  // namespace cli
