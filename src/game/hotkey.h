#pragma once

#include <cstdint>

#include "app/app_state.h"

// F5 is asked for once in each pass of the main loop, never registered or taken from
// the game, which receives it as usual.

// The poll's own state, which the main loop keeps from one pass to the next and reads to
// know whether a retry needs passes that come without a message.
struct HotkeyState {
    std::int32_t hotkeyState = 0;  // the F5 state from the latest query
    Text foregroundTitle;          // receives the title of the window in front
    // A press whose write found the track held (another run of the tool, the game for a
    // moment) is tried again in the passes that follow, until this tick count (ms); 0: none.
    std::uint64_t retryUntilMs = 0;
};

// Consumes every key's pressed-since-last-query indication, so that presses made before
// the tool was ready are not acted on.
void clearKeyStates();

// Queries F5 and acts on any press or hold, or tries again the write of a press that found
// the track held, as long as its time has not run out; true when that started a write.
bool pollHotkey(AppState& app, HotkeyState& hotkey);

// With a window titled "GeneRally..." in front: restores the ghost when one serves now,
// else resets the records, and returns true. Shows nothing.
bool onHotkey(AppState& app, HotkeyState& hotkey);
