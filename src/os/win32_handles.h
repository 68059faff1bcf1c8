#pragma once

// Owners of the Win32 handles that the programs and their test tools hold, on the one
// owner template. For Win32 source files only.

#include <windows.h>

#include <string>

#include "os/owned.h"

namespace os {

// A kernel object: a process, a thread, an event, a file. Calls that fail give null or,
// for files, INVALID_HANDLE_VALUE; neither is closed.
struct KernelHandleTraits {
    using Handle = HANDLE;
    static Handle invalid() { return nullptr; }
    static bool isValid(Handle h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void close(Handle h) { CloseHandle(h); }
};
using KernelHandle = Owned<KernelHandleTraits>;

// A device context from GetDC, which must go back to the window it came from.
struct WindowDcTraits {
    struct Handle {
        HWND window = nullptr;
        HDC dc = nullptr;
    };
    static Handle invalid() { return Handle{}; }
    static bool isValid(const Handle& h) { return h.dc != nullptr; }
    static void close(const Handle& h) { ReleaseDC(h.window, h.dc); }
};
using WindowDc = Owned<WindowDcTraits>;

// Text between a code page (or CP_UTF8) and the system's UTF-16.
std::wstring toWide(const std::string& text, UINT codePage);
std::string toUtf8(const std::wstring& wide);

// The final path of what a handle is open on: its long names, every link and junction
// followed, on the drive letter of its volume ("\\?\C:\..."); empty when the system
// cannot tell.
std::wstring finalPathOf(HANDLE file);

// The device context of `window`, or of the whole screen for null.
inline WindowDc windowDc(HWND window) {
    return WindowDc(WindowDcTraits::Handle{window, GetDC(window)});
}

}  // namespace os
