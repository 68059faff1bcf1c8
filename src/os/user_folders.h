#pragma once

// Where the tool keeps what is the player's own rather than the game's: in the player's
// local application data on Windows (the known folder, which roams nowhere), under
// $XDG_STATE_HOME on Linux (~/.local/state when unset). The Windows programs under Wine
// keep it where the native tarvik-cli does, in the Unix user's $XDG_STATE_HOME, reached
// through Wine's drive for the Unix file system, so that every front end has one history.
// And the clock it dates them by.

#include <cstdint>
#include <string>

namespace os {

// The tool's folder there ("...\AppData\Local\Tarvik", "~/.local/state/tarvik"), as a path
// the file layer takes; empty when the system tells none. Under Wine the Unix one
// ("\\?\Z:\home\p\.local\state\tarvik"), or local application data when Wine tells no
// Unix home.
std::string userStateFolder();

// Under Wine, the tool's folder in the prefix's local application data, where its Windows
// programs kept their state before they shared the Unix one; empty elsewhere.
std::string earlierStateFolder();

// Whether the tool runs under Wine: the Windows programs then live on a Unix system.
bool underWine();

// Under Wine, the Unix real path of the file at `target` (a path as inspect gives it:
// every link followed), by which the native tarvik-cli knows the same file: "/home/p/x.trk"
// for "\\?\Z:\home\p\x.trk", "/home/p/.wine/drive_c/x.trk" for the prefix's "\\?\C:\x.trk".
// Empty elsewhere, and where Wine cannot tell.
std::string wineUnixPath(const std::string& target);

// Seconds since 1970-01-01 UTC.
std::int64_t secondsNow();

// The same moment as "2026-12-17 09:30:12" in the player's local time, and its day as a
// number that grows by one each local midnight.
std::string localTimeText(std::int64_t seconds);
std::int64_t localDay(std::int64_t seconds);

}  // namespace os
