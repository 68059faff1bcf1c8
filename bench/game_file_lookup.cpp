// What finding the game's file costs each write: where the file at each PATH really is
// and its VirtualStore copy (systemFiles().virtualStoreOf), against the same rule on the
// path as it is spelt (its full path only, no file opened).
//
//   game_file_lookup.exe PATH...
//
// Prints, for each path, the median over five runs of 2,000 calls of each, in microseconds
// a call.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "os/file_access.h"
#include "os/virtual_store.h"

namespace {

constexpr int Calls = 2000;
constexpr int Runs = 5;

double nowUs() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return 1e6 * static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

std::optional<std::string> asSpelt(const std::string& path) {
    static const os::VirtualStoreFolders folders = os::systemVirtualStoreFolders();
    char full[MAX_PATH * 4];
    const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    if (length == 0 || length >= sizeof full) return std::nullopt;
    return os::virtualStorePath(std::string(full, length), folders);
}

template <typename Lookup>
double medianUsPerCall(const std::string& path, Lookup lookup) {
    std::vector<double> runs;
    for (int run = 0; run < Runs; ++run) {
        const double start = nowUs();
        for (int call = 0; call < Calls; ++call) lookup(path);
        runs.push_back((nowUs() - start) / Calls);
    }
    std::sort(runs.begin(), runs.end());
    return runs[Runs / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const auto& lookup = os::systemFiles().virtualStoreOf;
    for (int i = 1; i < argc; ++i) {
        const std::string path = argv[i];
        lookup(path);  // the first call asks for the system's folders
        asSpelt(path);
        const double real = medianUsPerCall(path, lookup);
        const double spelt = medianUsPerCall(path, asSpelt);
        std::printf("%-60s %7.1f us (as spelt: %.1f us)  %s\n", path.c_str(), real, spelt,
                    lookup(path).value_or("no copy").c_str());
    }
    return 0;
}
