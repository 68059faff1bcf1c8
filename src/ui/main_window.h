#pragma once

#include "app/app_state.h"
#include "os/window_toolkit.h"

// The window, its font and picture, and its controls, by the numbers the toolkit knows
// them by. A control's number is also its window identifier.
constexpr int MainWindow = 0;
constexpr int LabelFont = 1;
constexpr int LogoImage = 100;

constexpr int TrackLabel = 10;
constexpr int TrackButton = 20;
constexpr int StartGameButton = 21;
constexpr int ResetButton = 22;
constexpr int GhostButton = 23;
constexpr int ZipButton = 24;
constexpr int HelpButton = 25;
constexpr int ResetStatusLabel = 32;
constexpr int GhostStatusLabel = 33;
constexpr int LogoView = 50;

// The commands of the window's system menu, Undo also on Ctrl+Z: multiples of 16, as the
// system menu wants them.
constexpr int UndoCommand = 0x100;
constexpr int VersionsCommand = 0x110;
// The tab sets the key apart, at the menu's right edge, as Windows menus show their keys.
inline const Text UndoMenuText = "Undo\tCtrl+Z";
inline const Text VersionsMenuText = "Versions...";

inline const Text MainWindowTitle = "Tarvik Track-Reset   F5=Reset in GR";

// Builds the font, the window with its ten controls, its system menu's items and Ctrl+Z,
// and the logo; TrackLabel shows the file part of trackPath. False when the window itself could not
// be opened; a missing font or logo only shows as the system font or an empty picture.
bool createMainWindow(const AppState& app, os::WindowToolkit& toolkit);

// Withdraws Reset and FL_Ghost and clears their status labels.
void disableRecordActions(os::WindowToolkit& toolkit);

// Offers the record actions that the track and its ghost allow, and says why not.
// Never disables anything, so it follows disableRecordActions.
void refreshStatus(const AppState& app, os::WindowToolkit& toolkit);

// ghostMatches as the window shows it: before any track file has been opened, both
// fingerprints are still the empty text and so match. FL_Ghost, offered then, writes
// nothing, since no track is loaded, and says "Error".
bool ghostShownMatching(const AppState& app);

// Completes, for the status, a load or a write that found a file which cannot be a track
// (empty, shorter than 8 bytes, its records offset outside it, larger than the image):
// whether its ghost file is there, as any load tells it, and no ghost recorded on it,
// but on the empty file, whose bytes before a records block are none at all. Nothing of
// it can be written, so the image is left as it is.
void completeRefusedLoad(AppState& app);

// Releases the logo, the window with its controls, and the font, in that order.
void releaseMainWindow(os::WindowToolkit& toolkit);
