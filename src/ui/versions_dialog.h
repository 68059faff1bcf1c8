#pragma once

#include <vector>

#include "app/app_state.h"
#include "ui/track_versions.h"

// The list of a track's versions: its controls by their identifiers. Restore and Close are
// the dialog's OK and Cancel, so that Enter restores and Esc closes.
constexpr int VersionsLabel = 101;
constexpr int VersionsList = 102;
constexpr int RestoreButton = 1;
constexpr int CloseButton = 2;

inline const Text VersionsTitle = "Versions of ";  // and the track's name
inline const char* const VersionsColumns[] = {"Time", "What the tool did next", "Size", "Records"};

// Shows the versions of the track named `trackName` in a modal dialog owned by `owner` (a
// window handle), newest first, the newest selected. Returns the row to put back, or -1
// when the player closes the list.
int chooseVersionToRestore(void* owner, const Text& trackName, const std::vector<VersionRow>& rows);
