#pragma once

#include "app/app_state.h"
#include "app/tool_flow.h"
#include "os/window_toolkit.h"

// Runs the command of the clicked control to its end, dialogs included. Every command
// but Start GR leaves the main loop waiting for events.
ToolFlow onControlEvent(AppState& app, os::WindowToolkit& toolkit, int controlNumber);

// The start-up's look for the game: asks for GeneRally.exe when gamePath lacks it, and
// ends the tool, after saying so, when the user gives none.
ToolFlow locateGameAtStartUp(AppState& app);

// Asks for a track file and makes it the current track, or none when the user gives
// none; TrackLabel follows.
void selectTrack(AppState& app, os::WindowToolkit& toolkit);

void showHelp();

// After a write that found the track changed since it was loaded: loads it as it now is,
// so that the next press acts on what is there, and shows what the load found.
void reloadChangedTrack(AppState& app, os::WindowToolkit& toolkit);
