#include "ui/main_window.h"

#include <windows.h>

#include "assets/logo_bitmap.h"
#include "os/game_file.h"
#include "track/fingerprint.h"
#include "track/ghost_file.h"
#include "track/track_image.h"
#include "ui/status_text.h"

namespace {

constexpr int LabelFontPoints = 12;
constexpr int ButtonWidth = 80;   // pixels
constexpr int ButtonHeight = 30;  // pixels

struct ButtonPlace {
    int number;
    int x;
    int y;
    const char* caption;
};

// In creation order, which is also the order of Tab.
const ButtonPlace Buttons[] = {
    {TrackButton, 140, 250, "Track"}, {StartGameButton, 140, 300, "Start GR"},
    {ResetButton, 350, 90, "Reset"},  {GhostButton, 350, 160, "FL_Ghost"},
    {ZipButton, 10, 250, "ZIP"},      {HelpButton, 350, 10, "Help"},
};

}  // namespace

bool createMainWindow(const AppState& app, os::WindowToolkit& toolkit) {
    os::loadFont(toolkit, LabelFont, "Lucida Console", LabelFontPoints);
    if (!os::openWindow(toolkit, MainWindow, 10, 10, 550, 350, MainWindowTitle,
                        WS_CAPTION | WS_SYSMENU))
        return false;
    os::addFocusKeys(toolkit, MainWindow);
    os::addSystemMenuItem(toolkit, MainWindow, UndoCommand, UndoMenuText);
    os::addSystemMenuItem(toolkit, MainWindow, VersionsCommand, VersionsMenuText);
    os::addCommandKey(toolkit, MainWindow, 'Z', true, UndoCommand);

    os::createText(toolkit, TrackLabel, 250, 256, 280, 24, filePart(app.trackPath));
    os::setControlFont(toolkit, TrackLabel, LabelFont);
    for (const ButtonPlace& button : Buttons)
        os::createButton(toolkit, button.number, button.x, button.y, ButtonWidth, ButtonHeight,
                         button.caption);
    os::createImageView(toolkit, LogoView, 10, 10, 300, 209);
    os::createText(toolkit, ResetStatusLabel, 440, 100, 100, 30, "");
    os::createText(toolkit, GhostStatusLabel, 440, 170, 100, 30, "");

    if (os::decodeImage(toolkit, LogoImage, LogoBitmap, LogoBitmapSize))
        os::setViewImage(toolkit, LogoView, LogoImage);
    return true;
}

void disableRecordActions(os::WindowToolkit& toolkit) {
    os::enableControl(toolkit, ResetButton, false);
    os::setControlText(toolkit, ResetStatusLabel, "");
    os::enableControl(toolkit, GhostButton, false);
    os::setControlText(toolkit, GhostStatusLabel, "");
}

void refreshStatus(const AppState& app, os::WindowToolkit& toolkit) {
    if (app.trackPath != NoneMarker) {
        os::enableControl(toolkit, ResetButton, true);
        os::setControlText(toolkit, ResetStatusLabel, "ok");
    }
    if (!ghostFound(app)) {
        os::setControlText(toolkit, GhostStatusLabel, "no FL-Ghost");
    } else if (ghostShownMatching(app)) {
        os::enableControl(toolkit, GhostButton, true);
        os::setControlText(toolkit, GhostStatusLabel, "ok");
    } else {
        os::setControlText(toolkit, GhostStatusLabel, "wrong track!");
    }
}

bool ghostShownMatching(const AppState& app) {
    if (!app.trackFileOpened && app.trackFingerprint.empty() && app.ghostFingerprint.empty())
        return ghostFound(app);
    return ghostMatches(app);
}

void completeRefusedLoad(AppState& app) {
    if (trackLoaded(app)) app.trackFileOpened = true;
    const TrackCause cause = app.loadProblem.cause;
    if (trackLoaded(app) || (cause != TrackCause::TooShort && cause != TrackCause::TooLarge &&
                             cause != TrackCause::OffsetOutside))
        return;
    app.trackFileOpened = true;
    const bool empty = cause == TrackCause::TooShort && app.loadProblem.length == 0;
    app.trackFingerprint = empty ? computeFingerprint(nullptr, 0) : Text();
    app.ghostFingerprint.clear();
    if (!ghostFound(app)) return;
    // Its block, if it serves, lands in the image, which no write takes until a load of a
    // track succeeds and fills it anew.
    readGhost(app, os::gameFile(app.ghostPath).read);
}

void releaseMainWindow(os::WindowToolkit& toolkit) {
    os::freeImage(toolkit, LogoImage);
    os::closeWindow(toolkit, MainWindow);
    os::freeFont(toolkit, LabelFont);
}
