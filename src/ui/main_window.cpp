#include "ui/main_window.h"

#include <windows.h>

#include "assets/logo_bitmap.h"
#include "track/ghost_file.h"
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
    } else if (ghostMatches(app)) {
        os::enableControl(toolkit, GhostButton, true);
        os::setControlText(toolkit, GhostStatusLabel, "ok");
    } else {
        os::setControlText(toolkit, GhostStatusLabel, "wrong track!");
    }
}

void releaseMainWindow(os::WindowToolkit& toolkit) {
    os::freeImage(toolkit, LogoImage);
    os::closeWindow(toolkit, MainWindow);
    os::freeFont(toolkit, LabelFont);
}
