// Times the F5 write alone under Wine, the track loaded, as the window's poll runs it:
//   f5_write TRACK [WRITES] [--versions]
// Prints the median and the 95th percentile of one write in ms. With WINEDEBUG=+server,
// each write is marked on standard error ("f5_write: write N"), so that the round trips
// to Wine's server between two marks count one write's.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "os/user_folders.h"
#include "track/track_image.h"
#include "track/track_write.h"
#include "track/version_store.h"

namespace {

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

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * (values.size() - 1)))];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: f5_write TRACK [WRITES] [--versions]\n");
        return 2;
    }
    const int writes = argc > 2 ? std::atoi(argv[2]) : 200;
    AppState app;
    if (argc > 3 && std::string(argv[3]) == "--versions")
        app.versionsRoot = versionsRoot(os::userStateFolder());
    app.trackPath = argv[1];
    app.ghostPath = deriveGhostPath(app.trackPath);
    loadTrack(app);
    if (!trackLoaded(app)) {
        std::fprintf(stderr, "f5_write: cannot load %s\n", argv[1]);
        return 1;
    }
    std::vector<double> times;
    for (int i = 0; i < writes; ++i) {
        std::fprintf(stderr, "f5_write: write %d\n", i + 1);
        const double start = nowMs();
        writeFromWindow(app, WriteAction::GhostOrReset, false, os::systemFiles(), "F5");
        times.push_back(nowMs() - start);
        if (!app.lastWriteOk) {
            std::fprintf(stderr, "f5_write: write %d failed: %s\n", i + 1,
                         describe(app.lastWriteProblem).c_str());
            return 1;
        }
    }
    std::printf("writes: %d, median: %.2f ms, p95: %.2f ms\n", writes, percentile(times, 0.5),
                percentile(times, 0.95));
    return 0;
}
