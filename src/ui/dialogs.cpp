#include "ui/dialogs.h"

#include <windows.h>
// commdlg.h needs the types of windows.h first.
#include <commdlg.h>

#include <vector>

#include "ui/requester_text.h"

namespace {

constexpr std::size_t FileNameCapacity = 260;  // characters, with the terminating zero

// The foreground window when it is one of ours; dialogs are then modal to it.
HWND dialogOwner() {
    const HWND foreground = GetForegroundWindow();
    DWORD process = 0;
    if (foreground) GetWindowThreadProcessId(foreground, &process);
    return foreground && process == GetCurrentProcessId() ? foreground : nullptr;
}

struct HeldWindow {
    HWND window;
    DWORD thread;
};

// Keeps the tool's other top-level windows from taking input while a dialog is open.
// The owner is disabled by the dialog itself; every other visible, enabled window of this
// thread is disabled here, and exactly those are enabled again afterwards.
struct WindowHold {
    std::vector<HeldWindow> held;

    WindowHold() {
        EnumWindows(
            [](HWND window, LPARAM data) -> BOOL {
                auto& hold = *reinterpret_cast<WindowHold*>(data);
                const DWORD thread = GetWindowThreadProcessId(window, nullptr);
                if (thread == GetCurrentThreadId() && IsWindowVisible(window) &&
                    IsWindowEnabled(window) && window != GetForegroundWindow()) {
                    EnableWindow(window, FALSE);
                    hold.held.push_back({window, thread});
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(this));
    }
    ~WindowHold() {
        for (const HeldWindow& entry : held)
            if (entry.thread == GetCurrentThreadId()) EnableWindow(entry.window, TRUE);
    }
    WindowHold(const WindowHold&) = delete;
    WindowHold& operator=(const WindowHold&) = delete;
};

}  // namespace

Text openFileRequester(const Text& title, const Text& initialPath, const Text& pattern,
                       int patternIndex) {
    const std::string filters = filterList(pattern);
    const RequesterStart start = splitInitialPath(initialPath);
    char fileName[FileNameCapacity] = {};
    const Text shownName = fitToBuffer(start.fileName, FileNameCapacity);
    shownName.copy(fileName, shownName.size());

    const HWND owner = dialogOwner();
    OPENFILENAMEA request{};
    request.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
    request.hwndOwner = owner;
    request.lpstrFilter = filters.c_str();
    request.nFilterIndex = static_cast<DWORD>(patternIndex + 1);
    request.lpstrFile = fileName;
    request.nMaxFile = FileNameCapacity;
    request.lpstrInitialDir = start.folder.empty() ? nullptr : start.folder.c_str();
    request.lpstrTitle = title.c_str();
    request.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;

    WindowHold hold;
    if (!GetOpenFileNameA(&request)) return Text();
    fileName[FileNameCapacity - 1] = '\0';
    return Text(fileName);
}

void messageBox(const Text& title, const Text& text) {
    const HWND owner = dialogOwner();
    WindowHold hold;
    MessageBoxA(owner, text.c_str(), title.c_str(), MB_OK);
}
