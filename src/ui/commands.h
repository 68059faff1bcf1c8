#pragma once

#include "app/app_state.h"
#include "app/tool_flow.h"
#include "os/window_toolkit.h"

// Runs the command of the clicked control to its end, dialogs included. Every command
// but Start GR leaves the main loop waiting for events.
ToolFlow onControlEvent(AppState& app, os::WindowToolkit& toolkit, int controlNumber);

// Runs the command of a system menu item or of Ctrl+Z: Undo, or the list of versions. They
// leave the main loop's mode as it was, so that F5 is still seen after an Undo made while
// the game runs.
void onCommandEvent(AppState& app, os::WindowToolkit& toolkit, int commandNumber);

// The start-up's look for the game: asks for GeneRally.exe when gamePath lacks it, and
// ends the tool, after saying so, when the user gives none.
ToolFlow locateGameAtStartUp(AppState& app);

// Asks for a track file and makes it the current track, or none when the user gives
// none; TrackLabel follows.
void selectTrack(AppState& app, os::WindowToolkit& toolkit);

void showHelp();

// What the window shows of the track: whether it is loaded, its ghost's state.
struct TrackState {
    bool loaded = false;
    bool ghostFound = false;
    bool ghostMatches = false;
    Text fingerprint;
    bool operator==(const TrackState& other) const {
        return loaded == other.loaded && ghostFound == other.ghostFound &&
               ghostMatches == other.ghostMatches && fingerprint == other.fingerprint;
    }
};
TrackState trackState(const AppState& app);

// After a write, which reads the track and its ghost as they are: the status labels and
// the record actions follow what it found, when that differs from `before`, and a write
// cut short that it mended is told.
void showWhatChanged(AppState& app, os::WindowToolkit& toolkit, const TrackState& before);

// Tells the player once, in a message box, of a write cut short that a load or a write
// mended (app.mended), and forgets it.
void tellMendedWrite(AppState& app);
