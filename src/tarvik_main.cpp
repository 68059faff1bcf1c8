// The program's entry point, above every layer it wires together: start-up in its fixed
// order, the main loop, and the end.

#include <windows.h>
// These need the types of windows.h first.
#include <commctrl.h>
#include <objbase.h>

#include "app/app_state.h"
#include "app/settings_file.h"
#include "app/tool_flow.h"
#include "game/hotkey.h"
#include "os/file_access.h"
#include "os/user_folders.h"
#include "os/window_toolkit.h"
#include "track/track_image.h"
#include "track/version_store.h"
#include "ui/commands.h"
#include "ui/main_window.h"

namespace {

// Runs from the settings to the closed window. EndTool means an early exit: the
// settings are then not saved.
ToolFlow runTool(AppState& app, os::WindowToolkit& toolkit) {
    app.versionsRoot = versionsRoot(os::userStateFolder());
    app.versionsRequired = true;
    app.takeLongGhostLine = true;
    adoptEarlierVersions(app.versionsRoot, versionsRoot(os::earlierStateFolder()),
                         os::systemFiles());
    // The store's bounds are kept here, at start, never in the time of an F5 press.
    const std::int64_t now = os::secondsNow();
    if (pruneDue(app.versionsRoot, now, 0))
        pruneVersions(app.versionsRoot, StoreLimits(), now, os::systemFiles());
    loadSettings(app);
    app.ghostPath = app.trackPath == NoneMarker ? NoneMarker : deriveGhostPath(app.trackPath);
    // Without its window the tool could never be closed, and would wait for ever unseen.
    if (!createMainWindow(app, toolkit)) return ToolFlow::EndTool;
    disableRecordActions(toolkit);
    if (locateGameAtStartUp(app) == ToolFlow::EndTool) return ToolFlow::EndTool;
    if (os::fileExists(app.trackPath)) {
        loadTrack(app);
        completeRefusedLoad(app);
        tellMendedWrite(app);
    } else {
        selectTrack(app, toolkit);
    }
    HotkeyState hotkey;
    clearKeyStates();
    refreshStatus(app, toolkit);

    for (;;) {
        os::Event event;
        // A press of F5 that found the track held is tried again in passes that come whether
        // or not a message does, even after a button has made the loop wait for messages.
        if (app.waitForEvents && hotkey.retryUntilMs == 0) {
            event = os::waitEvent(toolkit);
        } else {
            Sleep(PollDelayMs);
            event = os::pollEvent(toolkit);
        }
        if (event.code == os::ControlEvent &&
            onControlEvent(app, toolkit, event.controlNumber) == ToolFlow::EndTool)
            return ToolFlow::EndTool;
        if (event.code == os::CommandEvent) onCommandEvent(app, toolkit, event.commandNumber);
        const TrackState before = trackState(app);
        if (pollHotkey(app, hotkey)) showWhatChanged(app, toolkit, before);
        if (event.code == os::CloseEvent) return ToolFlow::GoOn;
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    InitCommonControls();
    const bool comReady = SUCCEEDED(CoInitialize(nullptr));
    {
        AppState app;
        os::WindowToolkit toolkit;
        if (runTool(app, toolkit) == ToolFlow::GoOn) saveSettings(app);
        releaseMainWindow(toolkit);
    }
    if (comReady) CoUninitialize();
    return 0;
}
