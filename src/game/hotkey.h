#pragma once

#include "app/app_state.h"

// F5 is asked for once in each pass of the main loop, never registered or taken from
// the game, which receives it as usual.

// Consumes every key's pressed-since-last-query indication, so that presses made before
// the tool was ready are not acted on.
void clearKeyStates();

// Queries F5 and acts on any press or hold, or tries again the write of a press that found
// the track held, as long as its time has not run out; true when that started a write.
bool pollHotkey(AppState& app);

// With a window titled "GeneRally..." in front: restores the ghost when one serves now,
// else resets the records, and returns true. Shows nothing.
bool onHotkey(AppState& app);
