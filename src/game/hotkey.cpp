#include "game/hotkey.h"

#include <windows.h>

#include "game/title_match.h"
#include "track/ghost_file.h"
#include "track/track_image.h"
#include "track/track_write.h"

namespace {

constexpr int ForegroundTitleCapacity = 200;  // characters, with the terminating zero
// A press that finds the track held is kept as long as another run of the tool may hold it.
constexpr std::uint64_t HotkeyRetryMs = CommandLockWaitMs;

// F5's write: the ghost when one serves now, a reset otherwise. A write that finds the
// track held is tried again in the next passes rather than lost with the key's state.
void writeForHotkey(AppState& app, HotkeyState& hotkey) {
    writeFromWindow(app, WriteAction::GhostOrReset, false, os::systemFiles(), "F5");
    // A track that another program changed since the load has just become the image: the
    // press writes that at once, since a short tap is up before the next pass looks at F5.
    if (app.lastWriteProblem == TrackCause::ChangedSinceLoad)
        writeFromWindow(app, WriteAction::GhostOrReset, false, os::systemFiles(), "F5");
    const std::uint64_t now = GetTickCount64();
    if (app.lastWriteProblem != TrackCause::HeldByAnotherProgram)
        hotkey.retryUntilMs = 0;
    else if (hotkey.retryUntilMs == 0)
        hotkey.retryUntilMs = now + HotkeyRetryMs;
    else if (now >= hotkey.retryUntilMs)
        hotkey.retryUntilMs = 0;
}

}  // namespace

void clearKeyStates() {
    for (int key = 0; key <= 255; ++key) GetAsyncKeyState(key);
}

bool pollHotkey(AppState& app, HotkeyState& hotkey) {
    hotkey.hotkeyState = GetAsyncKeyState(VK_F5);
    if (hotkey.hotkeyState != 0) return onHotkey(app, hotkey);
    if (hotkey.retryUntilMs == 0) return false;
    // A message box may hold the loop past the press's time; written then, the reset would
    // come long after the player asked for it, perhaps in the middle of the next race.
    if (GetTickCount64() >= hotkey.retryUntilMs) {
        hotkey.retryUntilMs = 0;
        return false;
    }
    writeForHotkey(app, hotkey);
    return true;
}

bool onHotkey(AppState& app, HotkeyState& hotkey) {
    hotkey.foregroundTitle.assign(ForegroundTitleCapacity, ' ');
    GetWindowTextA(GetForegroundWindow(), &hotkey.foregroundTitle[0], ForegroundTitleCapacity);
    const std::size_t end = hotkey.foregroundTitle.find('\0');
    if (end != Text::npos) hotkey.foregroundTitle.resize(end);
    if (!titleNamesGame(hotkey.foregroundTitle)) return false;
    writeForHotkey(app, hotkey);
    return true;
}
