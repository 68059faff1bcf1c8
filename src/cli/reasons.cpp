#include "cli/reasons.h"

#include <algorithm>

namespace cli {
namespace {

const char* const Damaged =
    "get the track again from where you got it: this file is damaged or no track";
const char* const Disk = "check the disk (or the network share) and try again";
const char* const BadGhost = "record the ghost again, or remove the damaged file";

}  // namespace

const std::vector<ReasonEntry>& reasonTable() {
    static const std::vector<ReasonEntry> table = {
        {Reason::NotFound, "not_found", "the track (or its folder) is not there",
         "check the name and the folder"},
        {Reason::NotRegularFile, "not_regular_file", "a folder, a pipe or a device",
         "give the path of a track file (.trk)"},
        {Reason::NoPermissionToRead, "no_permission_to_read", "the user may not read it",
         "ask the file's owner to let you read it"},
        {Reason::HeldByAnotherProgram, "held_by_another_program",
         "another program or run holds the track",
         "close the program that holds it (the game's track editor, another tarvik-cli) and "
         "try again"},
        {Reason::CannotRead, "cannot_read", "the file cannot be read", Disk},
        {Reason::TooShort, "too_short", "shorter than a track can be (8 bytes)", Damaged},
        {Reason::TooLarge, "too_large", "larger than a track can be (1,000,000 bytes)", Damaged},
        {Reason::OffsetOutside, "offset_outside", "its records offset lies outside the file",
         Damaged},
        {Reason::NoRecordsBlock, "no_records_block", "its records offset is 0", Damaged},
        {Reason::NoFullBlock, "no_full_block", "the file ends inside its records block", Damaged},
        {Reason::NoGhostFile, "no_ghost_file", "no ghost file (skipped)",
         "drive the track in the game to record a fast-lap ghost"},
        {Reason::GhostUnusable, "ghost_unusable", "the ghost file is damaged or unreadable",
         BadGhost},
        {Reason::GhostOtherTrack, "ghost_other_track", "the ghost belongs to another track",
         "use --force to write it all the same"},
        {Reason::GhostDoesNotFit, "ghost_does_not_fit", "the ghost block does not fit the track",
         BadGhost},
        {Reason::AlreadyReset, "already_reset", "it holds what a reset writes (skipped)", ""},
        {Reason::ChangedSinceLoad, "changed_since_load", "another program saved it meanwhile",
         "run the command again: it then acts on the track as it is now"},
        {Reason::ReadOnly, "read_only", "marked read-only",
         "clear the read-only flag (Linux: chmod u+w TRACK) or copy the track"},
        {Reason::NoPermissionToWrite, "no_permission_to_write", "the user may not write it",
         "ask the track's owner to let you write it, or copy the track into a folder of your "
         "own"},
        {Reason::FolderRefusesNewFiles, "folder_refuses_new_files",
         "nothing new may be made in its folder",
         "let new files be made in the track's folder, or copy the track into a folder of "
         "your own"},
        {Reason::DiskFull, "disk_full", "the disk is full",
         "free some space on the disk and try again"},
        {Reason::NameTooLong, "name_too_long", "a name too long for the file system",
         "give the track a shorter name"},
        {Reason::InTheWay, "in_the_way", "a foreign file has the journal's name",
         "move that file or folder away"},
        {Reason::StrangeFile, "strange_file",
         "another user's file, a link or no file at a name of the tool's",
         "ask its owner (or the folder's) to remove it: the tool uses no such file"},
        {Reason::HeldByOtherUser, "held_by_other_user",
         "another user's process holds the track's lock", "ask that user to end it, and try again"},
        {Reason::VersionNotKept, "version_not_kept",
         "the track could not be kept as a version first",
         "free some space, or let the folder of versions be written (README.txt: Undo)"},
        {Reason::Interrupted, "interrupted", "the run was stopped before the track",
         "run the command again for the tracks not done"},
        {Reason::IoError, "io_error", "an input/output error", Disk},
        {Reason::NoBackupCopy, "no_backup_copy", "no copy TRACK.N.bak (skipped)",
         "only a write made with --backup can be undone"},
        {Reason::CopyNumbersUsedUp, "copy_numbers_used_up", "TRACK.999999999.bak exists",
         "remove old copies TRACK.N.bak"},
        {Reason::CopyUnreadable, "copy_unreadable",
         "the copy to put back cannot be read, or is no track", Disk},
        {Reason::CopyNotRemoved, "copy_not_removed", "put back, but the copy used stays",
         "remove it before the next undo"},
        {Reason::FolderUnreadable, "folder_unreadable", "a folder cannot be listed", Disk},
        {Reason::SameFile, "same_file", "another operand named the same file (skipped)", ""},
        {Reason::NoTracksInFolder, "no_tracks_in_folder", "a folder operand holds no .trk files",
         "give a folder that holds tracks"},
        {Reason::OnlyFolders, "only_folders", "a folder operand holds folders but no tracks",
         "give -r (--recursive) to take the tracks in the folders below it"},
        {Reason::NotInCodePage, "not_in_code_page", "a name the code page cannot spell (Windows)",
         "rename the track with letters of the system's code page"},
        {Reason::ListUnreadable, "list_unreadable", "--files-from: the list cannot be read",
         "check the list's name, and that it may be read"},
        {Reason::NoSuchVersion, "no_such_version",
         "--to names none of the track's versions (skipped)",
         "tarvik-cli history TRACK lists the versions kept of it"},
        {Reason::AmbiguousVersion, "ambiguous_version", "--to is the start of several versions",
         "give more digits of the version's name"},
        {Reason::VersionUnreadable, "version_unreadable",
         "the version cannot be read, or its bytes are not those its name says",
         "put back another version (tarvik-cli history TRACK lists them)"},
        {Reason::AlreadyHoldsVersion, "already_holds_version",
         "the track holds that version already (skipped)", ""},
        {Reason::VersionNotATrack, "version_not_a_track", "the version's bytes cannot be a track",
         "put back another version (tarvik-cli history TRACK lists them)"},
        {Reason::CopyNotATrack, "copy_not_a_track", "the copy to put back holds no track",
         "look at the copy: remove it if it is not yours, and undo again"},
        {Reason::CopyLinkOutside, "copy_link_outside",
         "the copy is a link that leads out of the track's folder",
         "put a copy of the track itself in its place, or remove the link"},
        {Reason::LinkOfAnotherUser, "link_of_another_user",
         "the track's name or the copy's is a link that another user made",
         "remove the link, or put the track itself in its place"},
    };
    return table;
}

const ReasonEntry& reasonEntry(Reason reason) {
    for (const ReasonEntry& entry : reasonTable())
        if (entry.reason == reason) return entry;
    static const ReasonEntry none{Reason::None, "", "", ""};
    return none;
}

Reason reasonOf(TrackCause cause) {
    switch (cause) {
        case TrackCause::None:
            return Reason::None;
        case TrackCause::NotFound:
            return Reason::NotFound;
        case TrackCause::NotRegularFile:
            return Reason::NotRegularFile;
        case TrackCause::NoPermissionToRead:
            return Reason::NoPermissionToRead;
        case TrackCause::HeldByAnotherProgram:
            return Reason::HeldByAnotherProgram;
        case TrackCause::TooShort:
            return Reason::TooShort;
        case TrackCause::TooLarge:
            return Reason::TooLarge;
        case TrackCause::OffsetOutside:
            return Reason::OffsetOutside;
        case TrackCause::NoRecordsBlock:
            return Reason::NoRecordsBlock;
        case TrackCause::NoFullBlock:
            return Reason::NoFullBlock;
        case TrackCause::NoGhostFile:
            return Reason::NoGhostFile;
        case TrackCause::GhostUnusable:
            return Reason::GhostUnusable;
        case TrackCause::GhostOtherTrack:
            return Reason::GhostOtherTrack;
        case TrackCause::GhostDoesNotFit:
            return Reason::GhostDoesNotFit;
        case TrackCause::AlreadyReset:
            return Reason::AlreadyReset;
        case TrackCause::ChangedSinceLoad:
            return Reason::ChangedSinceLoad;
        case TrackCause::ReadOnly:
            return Reason::ReadOnly;
        case TrackCause::NoPermissionToWrite:
            return Reason::NoPermissionToWrite;
        case TrackCause::FolderRefusesNewFiles:
            return Reason::FolderRefusesNewFiles;
        case TrackCause::DiskFull:
            return Reason::DiskFull;
        case TrackCause::NameTooLong:
            return Reason::NameTooLong;
        case TrackCause::InTheWay:
            return Reason::InTheWay;
        case TrackCause::StrangeFile:
            return Reason::StrangeFile;
        case TrackCause::HeldByOtherUser:
            return Reason::HeldByOtherUser;
        case TrackCause::VersionNotKept:
            return Reason::VersionNotKept;
        case TrackCause::Interrupted:
            return Reason::Interrupted;
        case TrackCause::IoError:
            return Reason::IoError;
        case TrackCause::LinkOfAnotherUser:
            return Reason::LinkOfAnotherUser;
        case TrackCause::VersionNotATrack:
            return Reason::VersionNotATrack;
        // The window's own guards, which a command that loads first never meets.
        case TrackCause::CannotOpen:
        case TrackCause::CannotRead:
        case TrackCause::NoTrackChosen:
        case TrackCause::NotLoaded:
        case TrackCause::EmptyTrack:
        case TrackCause::NotKept:
            break;
    }
    return Reason::CannotRead;
}

std::string reasonCodesHelp() {
    std::string text = "reason_code is one of:\n";
    for (const ReasonEntry& entry : reasonTable()) {
        std::string code = entry.code;
        code.resize(std::max<std::size_t>(code.size() + 1, 26), ' ');
        text += "  " + code + entry.meaning + "\n";
    }
    return text;
}

std::string advised(Reason reason, const std::string& words, const std::string& advice) {
    const std::string what = advice.empty() ? reasonEntry(reason).advice : advice;
    return what.empty() ? words : words + ": " + what;
}

}  // namespace cli
