// console_host PROGRAM: starts PROGRAM without arguments in a console of its own, as
// Explorer starts a console program, and tells what a player would see: the console's
// text once the program waits (or has ended), whether it still waited then, and, after a
// key pressed in that console, how it ended. Prints JSON on one line:
//   {"shown": "...", "waited": true, "status": 2}

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "os/win32_handles.h"

namespace {

constexpr DWORD WaitMs = 20000;  // for Wine to start the program and its console
constexpr DWORD PollMs = 100;
constexpr int IdlePolls = 10;  // polls without processor time: the program waits
constexpr DWORD KeyMs = 500;
constexpr DWORD StillRunning = 259;
// What tarvik-cli says last before it waits for the key.
const wchar_t* const LastLine = L"Press a key to close this window.";

std::string utf8(const std::wstring& wide) {
    const int size = static_cast<int>(wide.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, &text[0], length, nullptr, nullptr);
    return text;
}

// Every line of the console's screen buffer, trailing blanks dropped.
std::wstring screenText() {
    os::KernelHandle out(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                     nullptr));
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!out || !GetConsoleScreenBufferInfo(out.get(), &info)) return L"";
    std::wstring text;
    for (SHORT y = 0; y < info.dwSize.Y; ++y) {
        std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(out.get(), &line[0], info.dwSize.X, COORD{0, y}, &read);
        line.resize(line.find_last_not_of(L' ') + 1);
        text += line + L"\n";
    }
    text.resize(text.find_last_not_of(L'\n') + 1);
    return text;
}

void pressKey() {
    os::KernelHandle in(CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                    nullptr));
    INPUT_RECORD keys[2]{};
    for (int i = 0; i < 2; ++i) {
        keys[i].EventType = KEY_EVENT;
        keys[i].Event.KeyEvent.bKeyDown = i == 0;
        keys[i].Event.KeyEvent.wRepeatCount = 1;
        keys[i].Event.KeyEvent.wVirtualKeyCode = VK_SPACE;
        keys[i].Event.KeyEvent.uChar.UnicodeChar = L' ';
    }
    DWORD written = 0;
    WriteConsoleInputW(in.get(), keys, 2, &written);
}

std::string jsonText(const std::string& text) {
    std::string json = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') json += '\\';
        if (c == '\n') {
            json += "\\n";
            continue;
        }
        json += c;
    }
    return json + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: console_host PROGRAM\n");
        return 2;
    }
    std::string command = std::string("\"") + argv[1] + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessA(argv[1], &command[0], nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
                        nullptr, &startup, &started)) {
        std::fprintf(stderr, "console_host: cannot start %s (%lu)\n", argv[1], GetLastError());
        return 2;
    }
    os::KernelHandle process(started.hProcess);
    os::KernelHandle thread(started.hThread);
    FreeConsole();
    // The program counts the processes in its console; one that attached to it now would
    // be one too many. It is looked at once it uses no more processor time: waiting, or
    // ended.
    std::uint64_t used = 0;
    int still = 0;
    bool ended = false;
    for (DWORD waited = 0; waited < WaitMs && still < IdlePolls; waited += PollMs) {
        ended = WaitForSingleObject(process.get(), PollMs) == WAIT_OBJECT_0;
        if (ended) break;
        FILETIME created, exited, kernel, user;
        GetProcessTimes(process.get(), &created, &exited, &kernel, &user);
        const std::uint64_t now =
            (std::uint64_t{kernel.dwHighDateTime} << 32 | kernel.dwLowDateTime) +
            (std::uint64_t{user.dwHighDateTime} << 32 | user.dwLowDateTime);
        still = now == used && now > 0 ? still + 1 : 0;
        used = now;
    }
    std::wstring shown;
    if (!ended && AttachConsole(started.dwProcessId)) {
        // Wine's console shows the text a little after the program has written it: looked
        // at until the line a waiting program ends with is there.
        shown = screenText();
        for (DWORD waited = 0; waited < WaitMs && shown.find(LastLine) == std::wstring::npos;
             waited += PollMs) {
            Sleep(PollMs);
            shown = screenText();
        }
    }
    const bool waiting = !ended && WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
    // A key pressed while the program still empties its input would be lost: pressed
    // again until it ends.
    bool over = !waiting;
    for (DWORD waited = 0; waiting && !over && waited < WaitMs; waited += KeyMs) {
        pressKey();
        over = WaitForSingleObject(process.get(), KeyMs) == WAIT_OBJECT_0;
    }
    FreeConsole();
    DWORD status = StillRunning;
    if (WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.get(), &status);
    else
        TerminateProcess(process.get(), 99);
    std::printf("{\"shown\": %s, \"waited\": %s, \"status\": %lu}\n", jsonText(utf8(shown)).c_str(),
                waiting ? "true" : "false", status);
    return 0;
}
