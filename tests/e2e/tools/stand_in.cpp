// Stand-in for GeneRally.exe or Comp_zipper.exe in end-to-end tests: a plain window that
// records each start, with its working directory, in a log beside its own .exe.
// Built twice (see CMakeLists.txt); STAND_IN_ZIPPER makes the zipper.

#include <windows.h>

#include <string>

#include "os/path_parts.h"
#include "os/win32_handles.h"

namespace {

#ifdef STAND_IN_ZIPPER
const char WindowTitle[] = "Comp_zipper (stand-in for tests)";
const char LogName[] = "stand_in_zipper.log";
const char Notice[] = "Stand-in for Comp_zipper.exe, started by the Tarvik Track-Reset tests.";
const char ClassName[] = "TarvikStandInZipper";
const int WindowY = 150;
#else
const char WindowTitle[] = "GeneRally (stand-in for tests)";
const char LogName[] = "stand_in_game.log";
const char Notice[] = "Stand-in for GeneRally.exe, started by the Tarvik Track-Reset tests.";
const char ClassName[] = "TarvikStandInGame";
const int WindowY = 10;
#endif

std::string ownFolder() {
    char path[MAX_PATH] = {};
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return os::folderPart(std::string(path, length));
}

// A trailing backslash is added so that a drive root and any other folder read alike.
std::string currentFolder() {
    char path[MAX_PATH] = {};
    DWORD length = GetCurrentDirectoryA(MAX_PATH, path);
    std::string folder(path, length < MAX_PATH ? length : 0);
    if (folder.empty() || folder.back() != '\\') folder += '\\';
    return folder;
}

void logStart() {
    const os::KernelHandle log(CreateFileA((ownFolder() + LogName).c_str(), FILE_APPEND_DATA,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!log) return;
    std::string line = "started cwd=" + currentFolder() + "\r\n";
    DWORD written = 0;
    WriteFile(log.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    logStart();
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = ClassName;
    RegisterClassA(&windowClass);
    // Right of the tool's window, so that both show in screenshots.
    HWND window = CreateWindowA(windowClass.lpszClassName, WindowTitle, WS_OVERLAPPEDWINDOW, 580,
                                WindowY, 420, 120, nullptr, nullptr, instance, nullptr);
    if (!window) return 1;
    HWND text = CreateWindowA("STATIC", Notice, WS_CHILD | WS_VISIBLE, 10, 10, 390, 40, window,
                              nullptr, instance, nullptr);
    SendMessageA(text, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)),
                 TRUE);
    ShowWindow(window, show);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}
