#pragma once

// The window's Undo and its list of versions, without the window: which version goes back,
// the write that puts it back, the load after it, and the words the window shows. A
// version goes back through the one write (putBackVersion), which keeps the track as it is
// first, so that the next Undo takes the last one back.

#include <cstdint>
#include <vector>

#include "app/app_state.h"
#include "os/file_access.h"
#include "track/version_store.h"

// A row of the window's list of versions: what the list shows of a version.
struct VersionRow {
    Version version;
    Text time;     // local time of its last keep, "2026-12-17 09:30:12"; "-" when not logged
    Text what;     // what the tool did to the track next: "Reset (F5)"
    Text size;     // in bytes
    Text records;  // what its records block holds, in the words of tarvik-cli's info
};

// The versions kept of the track at trackPath, newest first. "reset+ghost" is told from
// the ghost file as the last load of the track found it.
std::vector<VersionRow> versionRows(const AppState& app,
                                    const os::FileSystem& files = os::systemFiles());

// What an Undo or a restore did.
struct PutBack {
    bool found = false;  // a version to put back: for an Undo, one kept before a write
    // The version that went back: when it was kept, and what the tool did next.
    std::int64_t time = 0;
    Text action;
    Text origin;
    TrackProblem problem;      // refused or failed: the track is as it was
    bool alreadyHeld = false;  // the track held that version: nothing changed
    // Undo: the track had changed since the write it undoes (the game saved new records),
    // and what it held is kept as a version.
    bool keptChanged = false;
};

// Puts back the version kept before the tool's last write to the track at trackPath (from
// the window, or F5, or tarvik-cli), then loads the track again. A write that it or the load
// mended stays in app.mended for the window to tell.
PutBack undoLastWrite(AppState& app, const os::FileSystem& files = os::systemFiles());

// Puts back a version of the track at trackPath from the list, then loads the track again.
PutBack restoreVersion(AppState& app, const Version& version,
                       const os::FileSystem& files = os::systemFiles());

// What the tool did next, as the list shows it: "Reset (F5)", "Ghost restore (window)".
Text whatWasDone(const Text& action, const Text& origin);

// The message boxes' words for an Undo and a restore of the track named `trackName`.
Text undoMessage(const Text& trackName, const PutBack& done);
Text restoreMessage(const Text& trackName, const PutBack& done);
