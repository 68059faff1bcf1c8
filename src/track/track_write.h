#pragma once

// One write of a track, whoever asks for it: the window's Reset, FL_Ghost and F5, and every
// tarvik-cli command that writes. Its calling sequence:
//
//   1. resolve  the file the game uses for the track (os::gameFile), once;
//   2. lock     the track's lock (os::FileLock), which every writer of the tool on the
//               machine takes: the window, tarvik-cli.exe under Wine, the native tarvik-cli;
//   3. mend     a write that a crash cut short (its journal), before anything is read;
//   4. read     the track and its ghost as they are now, not as a load once found them;
//   5. plan     the bytes to write, from what was read;
//   6. keep     the track as it is, as a version in the player's store (unless the store
//               holds it as the track's newest already), and what else must be kept first
//               (the copy that --backup asks for);
//   7. write    the track (os::writeFileSafely), which compares the bytes before the
//               records block with those read at the last moment before its first byte;
//   8. after    what follows a write that went through (an undone copy removed);
//   9. report   a typed outcome, which the window and tarvik-cli put in their own words.
//
// The lock is held from step 3 to step 8. A dry run reads and plans without it, and meets
// every refusal that a write meets before it writes.

#include <cstdint>
#include <functional>
#include <vector>

#include "app/app_state.h"
#include "os/file_access.h"
#include "os/game_file.h"
#include "track/ghost_file.h"
#include "track/track_image.h"

// How long a writer waits for another run of the tool that holds the track: the window no
// longer than a press may take (the retry budget of the write itself), the command line as
// long as another run's steps can take.
constexpr int WindowLockWaitMs = 300;
constexpr int CommandLockWaitMs = 10000;

enum class WriteAction {
    ResetRecords,  // the records block reset; a ghost that serves keeps its first two words
    RestoreGhost,  // the ghost block after the track's bytes before its records block
    GhostOrReset,  // F5: the ghost when one serves now, a reset otherwise
    PutBack,       // bytes chosen under the lock (an undo)
};

struct WriteRequest {
    WriteAction action = WriteAction::ResetRecords;
    // The ghost read with the track: the game's file at this path. Empty: none is read.
    Text ghostPath;
    // RestoreGhost: only a ghost recorded on this very track is written.
    bool ghostMustMatch = false;
    // The window's write: the image holds a load of the track, and the track's bytes before
    // its records block must still be those, or nothing is written (ChangedSinceLoad) and
    // the image becomes the track as it now is. Without a load of the track (one that
    // failed), this read is the load.
    bool expectLoaded = false;
    // A track that already holds what would be written is left alone (AlreadyReset).
    bool skipWhenSame = false;
    bool dryRun = false;
    int lockWaitMs = CommandLockWaitMs;
    // The log's words for the write (track/version_store.h): what it does and from where.
    const char* logAction = "reset";
    const char* origin = "window";
    // PutBack: the bytes to write, chosen from the track as it is under the lock (which may
    // not load, or be gone).
    std::function<TrackProblem(const os::GameFile& file, const TrackRead& now,
                               std::vector<std::uint8_t>& bytes)>
        putBack;
    // What must be kept before the track is written; in a dry run, only whether it could be.
    // A problem stops the write.
    std::function<TrackProblem(const os::GameFile& file, const TrackRead& now)> keep;
    // Takes back what keep made, when the write then fails.
    std::function<void()> unkeep;
    // What follows a write that went through.
    std::function<void()> after;
};

struct WriteOutcome {
    TrackProblem problem;  // none: written, or in a dry run, would be
    bool written = false;
    bool ghostWritten = false;  // the ghost block went in, not a reset block
    os::GameFile file;          // the game's file that was read and written
    TrackRead before;           // the track as it was read under the lock
    std::string versionKept;    // the hash of the version kept of it, if one was kept now
    GhostReading ghost;         // what the read of the ghost found
    std::int64_t sizeAfter = -1;
};

// Carries out `request` on the track at app.trackPath, with `app` as the image and state of
// the run: what is read under the lock becomes the image, as a load makes it, and ghostPath
// becomes request.ghostPath (or the none marker, as a load leaves it). Sets lastWriteOk,
// lastWriteProblem and mended.
WriteOutcome writeTrack(AppState& app, const WriteRequest& request,
                        const os::FileSystem& files = os::systemFiles());

// Mends a write of the game's file `target` that a crash cut short. Takes the track's lock
// only when something of such a write is there, so that a look at a track in a folder of
// someone else's makes nothing.
// What the track holds is kept as a version in app.versionsRoot's store before any of its
// bytes are put back; a journal that the track's last write did not make (another track's,
// another user's, one whose track another program saved since) is never applied, and is
// set aside. A whole track of the user's own that an earlier version of the tool left in a
// temporary file beside the track (".tarvik-<12 letters>.tmp") becomes a version too; an
// empty one is removed.
MendedWrite mendInterruptedWrite(AppState& app, const Text& target, const os::FileSystem& files);

// The window's writes of the track at trackPath, with its ghost (deriveGhostPath) read as
// it is now: its records reset, its ghost block, or F5's choice between the two. The image
// must still be what the load found before the records block, and another run of the
// tool is waited for no longer than WindowLockWaitMs.
WriteOutcome writeFromWindow(AppState& app, WriteAction action, bool ghostMustMatch,
                             const os::FileSystem& files = os::systemFiles(),
                             const char* origin = "window");
void resetRecords(AppState& app, const os::FileSystem& files = os::systemFiles());
void restoreGhost(AppState& app, const os::FileSystem& files = os::systemFiles());

// Whether bytes to put back can be a track, as a load would take them: none when they
// can, otherwise VersionNotATrack with the load's words for why not.
TrackProblem notATrack(const std::vector<std::uint8_t>& bytes);

// Puts the version `hash` of the track at app.trackPath back, through the one write, which
// keeps the track as it is first, so that the next undo takes this one back. `action` is
// the log's word for it ("undo", "restore"). A version that is not in the store, or whose
// bytes are not what its name says, is refused (NotFound, CannotRead), and so is one that
// cannot be a track (VersionNotATrack), or a track's name that is a link another user made
// (LinkOfAnotherUser).
WriteOutcome putBackVersion(AppState& app, const std::string& hash, const char* action,
                            const char* origin, bool dryRun = false,
                            const os::FileSystem& files = os::systemFiles());
