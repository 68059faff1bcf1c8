// A plain window whose title is the first argument; it stays until it is closed. Tests use
// it to put a window of a chosen title in the foreground.
// Build: x86_64-w64-mingw32-g++-posix -O2 -static -mwindows title_window.cpp -o title_window.exe

#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    // Further arguments are joined with blanks, so an unquoted title still comes through whole.
    std::string title;
    for (int i = 1; i < __argc; ++i) {
        if (i > 1) title += ' ';
        title += __argv[i];
    }
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = "TarvikTestTitleWindow";
    RegisterClassA(&windowClass);
    // Right of the tool's window, so that both show in screenshots.
    HWND window = CreateWindowA(windowClass.lpszClassName, title.c_str(), WS_OVERLAPPEDWINDOW, 580,
                                290, 360, 120, nullptr, nullptr, instance, nullptr);
    if (!window) return 1;
    ShowWindow(window, show);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}
