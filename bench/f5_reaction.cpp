// Measures how fast an F5 press in the game becomes a rewritten track file.
//
//   f5_reaction.exe TRACK GAME-TITLE [PRESSES] [HOLD-MS] [--hold-open]
//
// Brings the window titled GAME-TITLE to the front, then for each press records the
// moment of the F5 key-down sent with SendInput, holds the key HOLD-MS, and watches
// the track's last-write time (without opening the file, which would change what is
// measured under Wine) until it moves. --hold-open keeps the track open for reading
// with read and write sharing meanwhile, as a game may. Prints one line per press
// and the median, the 95th percentile and how many presses were acted on.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/win32_handles.h"

namespace {

constexpr int WatchAfterReleaseMs = 400;  // a press not seen by then counts as missed
constexpr int PauseBetweenPressesMs = 150;

double nowMs() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return 1000.0 * static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

ULONGLONG lastWrite(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32) |
           data.ftLastWriteTime.dwLowDateTime;
}

void sendKey(WORD key, bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof(input));
}

// Waits up to `ms` for the file's last-write time to differ from `before`; the moment
// it did, or a negative number.
double watch(const std::string& path, ULONGLONG before, double until) {
    while (nowMs() < until) {
        if (lastWrite(path) != before) return nowMs();
        Sleep(1);
    }
    return -1;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t index =
        std::min(values.size() - 1, static_cast<std::size_t>(p * (values.size() - 1) + 0.5));
    return values[index];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: f5_reaction TRACK GAME-TITLE [PRESSES] [HOLD-MS] [--hold-open]\n");
        return 2;
    }
    const std::string track = argv[1];
    const std::string title = argv[2];
    const int presses = argc > 3 ? std::atoi(argv[3]) : 50;
    const int holdMs = argc > 4 ? std::atoi(argv[4]) : 80;
    const bool holdOpen = argc > 5 && std::string(argv[5]) == "--hold-open";

    HWND game = FindWindowA(nullptr, title.c_str());
    if (game == nullptr) {
        std::fprintf(stderr, "f5_reaction: no window titled \"%s\"\n", title.c_str());
        return 1;
    }
    SetForegroundWindow(game);
    Sleep(300);

    os::KernelHandle held;
    if (holdOpen) {
        held.reset(CreateFileA(track.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr));
        if (!held) {
            std::fprintf(stderr, "f5_reaction: cannot hold %s open\n", track.c_str());
            return 1;
        }
    }

    std::srand(static_cast<unsigned>(GetTickCount()));
    std::vector<double> latencies;
    for (int i = 0; i < presses; ++i) {
        if (GetForegroundWindow() != game) SetForegroundWindow(game);
        const ULONGLONG before = lastWrite(track);
        const double down = nowMs();
        sendKey(VK_F5, true);
        double seen = watch(track, before, down + holdMs);
        sendKey(VK_F5, false);
        if (seen < 0) seen = watch(track, before, nowMs() + WatchAfterReleaseMs);
        if (seen >= 0) {
            latencies.push_back(seen - down);
            std::printf("press %d: %.1f ms\n", i + 1, seen - down);
        } else {
            std::printf("press %d: missed\n", i + 1);
        }
        // Let a write still running for a held key finish, so the next press starts clean;
        // a varying pause keeps the presses from falling into step with the tool's loop.
        Sleep(PauseBetweenPressesMs + static_cast<DWORD>(std::rand() % 61));
    }
    held.reset();

    std::printf("presses: %d, acted on: %zu, median: %.1f ms, p95: %.1f ms%s\n", presses,
                latencies.size(), percentile(latencies, 0.5), percentile(latencies, 0.95),
                holdOpen ? " (track held open by another process)" : "");
    return 0;
}
