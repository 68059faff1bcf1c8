#include "game/hotkey.h"

#include <windows.h>

#include "game/title_match.h"
#include "track/ghost_file.h"
#include "track/track_image.h"

namespace {

constexpr int ForegroundTitleCapacity = 200;  // characters, with the terminating zero

}  // namespace

void clearKeyStates() {
    for (int key = 0; key <= 255; ++key) GetAsyncKeyState(key);
}

bool pollHotkey(AppState& app) {
    app.hotkeyState = GetAsyncKeyState(VK_F5);
    return app.hotkeyState != 0 && onHotkey(app);
}

bool onHotkey(AppState& app) {
    app.foregroundTitle.assign(ForegroundTitleCapacity, ' ');
    GetWindowTextA(GetForegroundWindow(), &app.foregroundTitle[0], ForegroundTitleCapacity);
    const std::size_t end = app.foregroundTitle.find('\0');
    if (end != Text::npos) app.foregroundTitle.resize(end);
    if (!titleNamesGame(app.foregroundTitle)) return false;
    if (ghostFound(app)) {
        restoreGhost(app);
    } else {
        resetRecords(app);
    }
    return true;
}
