#include <fcntl.h>
#include <io.h>
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <cstdio>

#include "os/console.h"

namespace os {
namespace {

HANDLE handleOf(std::FILE* stream) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

}  // namespace

// _isatty() says yes to the NUL device as well; a console answers GetConsoleMode.
bool isTerminal(std::FILE* stream) {
    DWORD mode = 0;
    return GetConsoleMode(handleOf(stream), &mode) != 0;
}

int terminalColumns(std::FILE* stream) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(handleOf(stream), &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

std::string toUtf8(const std::string& text, bool& exact) {
    exact = true;
    if (text.empty()) return text;
    const int size = static_cast<int>(text.size());
    int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    const DWORD flags = length > 0 ? MB_ERR_INVALID_CHARS : 0;
    if (length <= 0) {
        exact = false;
        length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, flags, text.data(), size, &wide[0], length);
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, &utf8[0], bytes, nullptr, nullptr);
    return utf8;
}

std::string nameFromList(const std::string& bytes, bool& exact) {
    exact = true;
    const int size = static_cast<int>(bytes.size());
    const int length =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (bytes.empty() || length <= 0) return bytes;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), size, &wide[0], length);
    // No near letter for one the code page lacks: that would name another file.
    BOOL missing = FALSE;
    const int inCodePage = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), length,
                                               nullptr, 0, nullptr, &missing);
    std::string name(static_cast<std::size_t>(inCodePage), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), length, &name[0], inCodePage,
                        nullptr, &missing);
    exact = missing == FALSE;
    return name;
}

bool readStandardInput(std::string& bytes) {
    bytes.clear();
    _setmode(_fileno(stdin), _O_BINARY);
    char buffer[1 << 16];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, stdin);
        bytes.append(buffer, got);
        if (got < sizeof buffer) return !std::ferror(stdin);
    }
}

std::vector<bool> argumentsSpelled(int argc) {
    std::vector<bool> spelled(argc > 1 ? static_cast<std::size_t>(argc - 1) : 0, true);
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return spelled;
    // The runtime splits the command line as the shell's call does; where they differ,
    // nothing can be told.
    if (count == argc) {
        for (int i = 1; i < count; ++i) {
            BOOL missing = FALSE;
            WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide[i], -1, nullptr, 0, nullptr,
                                &missing);
            spelled[static_cast<std::size_t>(i - 1)] = missing == FALSE;
        }
    }
    LocalFree(wide);
    return spelled;
}

bool consoleOfItsOwn() {
    DWORD processes[2];
    return isTerminal(stdin) && isTerminal(stdout) && GetConsoleProcessList(processes, 2) == 1;
}

void waitForKey() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    FlushConsoleInputBuffer(input);
    INPUT_RECORD record{};
    DWORD read = 0;
    while (ReadConsoleInputW(input, &record, 1, &read) && read == 1)
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
}

}  // namespace os
