// The track core against the floor of the same work on this machine: reading the bytes,
// hashing them with OpenSSL's MD5 and writing them to a file. scripts/bench.sh prints
// the ratios against their targets.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "os/file_access.h"
#include "track/fingerprint.h"
#include "track/track_image.h"
#include "track/track_write.h"

namespace {

constexpr std::size_t TrackBytes = 1000000;
constexpr std::int32_t Offset = static_cast<std::int32_t>(TrackBytes) - RecordsBlockSize;

std::vector<std::uint8_t> sampleTrack() {
    std::vector<std::uint8_t> bytes(TrackBytes);
    std::uint32_t state = 12345;
    for (auto& b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(state >> 24);
    }
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<std::uint8_t>(Offset >> (8 * i));
    return bytes;
}

std::string scratchFile(const char* name) {
    const auto dir = std::filesystem::current_path() / "bench-scratch";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

void writeAll(const std::string& path, const std::vector<std::uint8_t>& bytes, std::size_t count,
              bool flush) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), count) != static_cast<ssize_t>(count)) std::abort();
    if (flush) ::fsync(fd);
    ::close(fd);
}

void opensslMd5(const std::uint8_t* data, std::size_t size, unsigned char* digest) {
    unsigned int length = 0;
    EVP_Digest(data, size, digest, &length, EVP_md5(), nullptr);
}

void LoadTrackAndResetRecords(benchmark::State& state) {
    const auto track = sampleTrack();
    const std::string path = scratchFile("core.trk");
    AppState app;
    for (auto _ : state) {
        state.PauseTiming();
        writeAll(path, track, track.size(), false);
        state.ResumeTiming();
        app.trackPath = path;
        app.ghostPath = deriveGhostPath(path);
        loadTrack(app);
        resetRecords(app);
        if (!app.lastWriteOk) state.SkipWithError("the reset failed");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(TrackBytes));
}

// What F5 costs once the track is loaded: the write alone, as the game's editor left the
// track (a rename over it), and with the track held open by the game (rewritten in place);
// without a store of versions, with one that already holds the track (a second press), and
// with one that keeps a new version at every press (the game raced in between and saved
// its records). The versions kept are taken away between presses, outside the timing.
void F5Write(benchmark::State& state) {
    auto track = sampleTrack();
    const std::string path = scratchFile("f5.trk");
    writeAll(path, track, track.size(), false);
    const std::string store = scratchFile("f5-versions");
    std::filesystem::remove_all(store);
    const auto versions = state.range(1);
    AppState app;
    app.trackPath = path;
    app.ghostPath = deriveGhostPath(path);
    if (versions > 0) app.versionsRoot = store;
    loadTrack(app);
    os::FileSystem files = os::systemFiles();
    if (state.range(0) == 1)
        files.replace = [](const std::string&, const std::string&) {
            return os::FileProblem::HeldByAnotherProgram;
        };
    files.pause = [](int) {};  // the wait for a hold to pass is not the write's cost
    std::uint32_t race = 0;
    for (auto _ : state) {
        if (versions == 2) {
            state.PauseTiming();
            std::filesystem::create_directories(store);
            for (const auto& folder : std::filesystem::directory_iterator(store))
                for (const auto& kept : std::filesystem::directory_iterator(folder.path()))
                    if (kept.path().extension() == ".trk") std::filesystem::remove(kept);
            ++race;
            for (int i = 0; i < 4; ++i)
                track[static_cast<std::size_t>(Offset) + 8 + i] =
                    static_cast<std::uint8_t>(race >> (8 * i));
            writeAll(path, track, track.size(), false);
            state.ResumeTiming();
        }
        resetRecords(app, files);
        if (!app.lastWriteOk) state.SkipWithError("the reset failed");
    }
    std::filesystem::remove_all(store);
}

// The least any tool must do for the same result: read the track, hash the bytes
// before its block, and write the new file durably.
void FloorReadHashWrite(benchmark::State& state) {
    const auto track = sampleTrack();
    const std::string in = scratchFile("floor.trk");
    const std::string out = scratchFile("floor-out.trk");
    std::vector<std::uint8_t> buffer(TrackBytes);
    unsigned char digest[EVP_MAX_MD_SIZE];
    for (auto _ : state) {
        state.PauseTiming();
        writeAll(in, track, track.size(), false);
        state.ResumeTiming();
        const int fd = ::open(in.c_str(), O_RDONLY);
        if (fd < 0 ||
            ::read(fd, buffer.data(), buffer.size()) != static_cast<ssize_t>(buffer.size()))
            std::abort();
        ::close(fd);
        opensslMd5(buffer.data(), static_cast<std::size_t>(Offset), digest);
        writeAll(out, buffer, TrackBytes, state.range(0) != 0);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(TrackBytes));
}

void FingerprintOurs(benchmark::State& state) {
    const auto track = sampleTrack();
    for (auto _ : state) benchmark::DoNotOptimize(computeFingerprint(track.data(), track.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(TrackBytes));
}

void FingerprintOpenSsl(benchmark::State& state) {
    const auto track = sampleTrack();
    unsigned char digest[EVP_MAX_MD_SIZE];
    for (auto _ : state) {
        opensslMd5(track.data(), track.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(TrackBytes));
}

}  // namespace

BENCHMARK(LoadTrackAndResetRecords)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(FloorReadHashWrite)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("flush")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(F5Write)
    ->ArgNames({"held", "versions"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(FingerprintOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(FingerprintOpenSsl)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
