#pragma once

// Where the tool keeps what is the player's own rather than the game's: in the player's
// local application data on Windows (the known folder, which roams nowhere), under
// $XDG_STATE_HOME on Linux (~/.local/state when unset). And the clock it dates them by.

#include <cstdint>
#include <string>

namespace os {

// The tool's folder there ("...\AppData\Local\Tarvik", "~/.local/state/tarvik"), as a path
// the file layer takes; empty when the system tells none.
std::string userStateFolder();

// Seconds since 1970-01-01 UTC.
std::int64_t secondsNow();

// The same moment as "2026-12-17 09:30:12" in the player's local time, and its day as a
// number that grows by one each local midnight.
std::string localTimeText(std::int64_t seconds);
std::int64_t localDay(std::int64_t seconds);

}  // namespace os
