// tarvik-cli on whole folders of tracks against the floor of the same work on the same
// bytes: read every file, hash what the command needs, make the copies and new files,
// flush each, rename, remove. Both act on a folder of their own, made alike, and take
// turns per step so that the disk's state is the same for both.
//
//   bench_batch CLI SCRATCH ROUNDS COUNT...
//
// Prints, per folder size and command, the median over the rounds (each on folders made
// anew): the wall and processor time of each, the ratios and the cost per track. Never
// fails on a time.
//
//   bench_batch inputs CLI SCRATCH ROUNDS COUNT FOLDERS
//
// The same COUNT tracks given other ways: -r over FOLDERS folders against one folder, and
// --files-from against the tracks as arguments; each pair run in turn, the first of the
// pair alternating from round to round, medians over the rounds.
//
//   bench_batch versions CLI CLI_BEFORE SCRATCH ROUNDS COUNT
//
// reset of COUNT tracks that keeps a version of each in a store of its own (CLI), against
// the floor of the same work with one flushed copy of each track (and with the copy's name
// flushed as well), against the floor without a copy, and against a build that keeps no
// versions (CLI_BEFORE; "-" for none): the first reset, which makes each track's folder in
// the store, and another after a race has changed every track. Each round on folders and
// a store made anew, the order of the sides turning from round to round; medians. Then
// prune alone on the store that the last round left.
//
//   bench_batch beside CLI CLI_BEFORE SCRATCH ROUNDS
//
// One reset of one track (with its ghost), as a key bound to the native tarvik-cli gives F5,
// in a folder of 0 and of 3,000 other files, by CLI and by CLI_BEFORE ("-" for none): the game's
// records are put back into the track before each run (untimed), the four cases take turns, and
// each round times 20 runs of each; medians of the rounds' medians.

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t RecordsBlock = 9625;  // bytes

void die(const std::string& what) {
    std::perror(what.c_str());
    std::exit(2);
}

std::string trackName(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "track %05d.trk", number);
    return name;
}

std::string ghostOf(const std::string& track) { return track.substr(0, track.size() - 4) + ".flg"; }

std::string md5Hex(const std::uint8_t* data, std::size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data, size, digest, &length, EVP_md5(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

// Modest tracks of 12 to 28 KB, so that 10,000 of them and their copies fit easily on a
// disk; every third has a ghost recorded on it. With `folders`, spread evenly over that
// many folders below `folder`, the same bytes under the same names.
void makeFolder(const std::string& folder, int count, int folders = 0) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::uint32_t state = 2024;
    const auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    for (int i = 0; i < count; ++i) {
        const std::size_t offset = 2000 + next() % 16000;
        Bytes track(offset + RecordsBlock + next() % 500);
        for (auto& b : track) b = static_cast<std::uint8_t>(next() >> 24);
        for (int k = 0; k < 4; ++k) track[4 + k] = static_cast<std::uint8_t>(offset >> (8 * k));
        std::string within = folder;
        if (folders > 0) {
            char name[32];
            std::snprintf(name, sizeof name, "/round %03d", i % folders);
            within += name;
            fs::create_directories(within);
        }
        const std::string path = within + "/" + trackName(i);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr || std::fwrite(track.data(), 1, track.size(), f) != track.size())
            die(path);
        std::fclose(f);
        if (i % 3 != 0) continue;
        const std::string line = md5Hex(track.data(), offset) + "\r\n";
        Bytes ghost(line.begin(), line.end());
        ghost.resize(line.size() + RecordsBlock + 40, 0x5a);
        f = std::fopen(ghostOf(path).c_str(), "wb");
        if (f == nullptr || std::fwrite(ghost.data(), 1, ghost.size(), f) != ghost.size())
            die(path);
        std::fclose(f);
    }
}

// Whose a file is and its mode, which a file made in its place takes.
struct Owner {
    mode_t mode = 0644;
    uid_t user = 0;
    gid_t group = 0;
};

bool readWhole(const std::string& path, Bytes& bytes, Owner* owner = nullptr) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    ::fstat(fd, &info);
    if (owner != nullptr)
        *owner = {static_cast<mode_t>(info.st_mode & 07777), info.st_uid, info.st_gid};
    bytes.resize(static_cast<std::size_t>(info.st_size));
    const bool whole = ::read(fd, bytes.data(), bytes.size()) == info.st_size;
    ::close(fd);
    return whole;
}

void writeFlushed(const std::string& path, const std::uint8_t* data, std::size_t size, int flags,
                  const Owner* owner = nullptr) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
    if (fd < 0) die(path);
    if (owner != nullptr &&
        (::fchown(fd, owner->user, owner->group) != 0 || ::fchmod(fd, owner->mode) != 0))
        die(path);
    if (::write(fd, data, size) != static_cast<ssize_t>(size) || ::fsync(fd) != 0) die(path);
    ::close(fd);
}

// The new bytes beside the track, flushed, renamed over it.
void replaceWith(const std::string& path, const std::uint8_t* data, std::size_t size,
                 const Owner* owner = nullptr) {
    const std::string temp = path + ".new";
    writeFlushed(temp, data, size, O_EXCL, owner);
    if (std::rename(temp.c_str(), path.c_str()) != 0) die(path);
}

std::vector<std::string> tracksIn(const std::string& folder) {
    std::vector<std::string> tracks;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".trk") tracks.push_back(entry.path().string());
    return tracks;
}

std::size_t recordsOffset(const Bytes& track) {
    std::uint32_t offset = 0;
    for (int k = 0; k < 4; ++k) offset |= static_cast<std::uint32_t>(track[4 + k]) << (8 * k);
    return offset;
}

// The least any tool does for the same result. Reset and info need the track's
// fingerprint and its ghost; undo only the copy.
void floorInfo(const std::string& folder) {
    Bytes track, ghost;
    for (const std::string& path : tracksIn(folder)) {
        if (!readWhole(path, track)) die(path);
        volatile auto digest = md5Hex(track.data(), recordsOffset(track)).size();
        (void)digest;
        readWhole(ghostOf(path), ghost);
    }
}

// Both new files take the track's mode and owner, as the tool's do.
void floorReset(const std::string& folder, bool backup) {
    Bytes track, ghost;
    Owner owner;
    for (const std::string& path : tracksIn(folder)) {
        if (!readWhole(path, track, &owner)) die(path);
        const std::size_t offset = recordsOffset(track);
        volatile auto digest = md5Hex(track.data(), offset).size();
        (void)digest;
        readWhole(ghostOf(path), ghost);
        if (backup) writeFlushed(path + ".1.bak", track.data(), track.size(), O_EXCL, &owner);
        track.resize(offset + RecordsBlock);
        std::memset(track.data() + offset, 0, RecordsBlock);
        replaceWith(path, track.data(), track.size(), &owner);
    }
}

void floorUndo(const std::string& folder) {
    Bytes copy;
    for (const std::string& path : tracksIn(folder)) {
        const std::string name = path + ".1.bak";
        if (!readWhole(name, copy)) die(name);
        replaceWith(path, copy.data(), copy.size());
        if (::unlink(name.c_str()) != 0) die(name);
    }
}

struct Cost {
    double wallMs = 0;
    double cpuMs = 0;
};

double ms(const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The machine's load, which the figures depend on: others' work shares the cores and disk.
std::string load() {
    std::ifstream file("/proc/loadavg");
    std::string one, five;
    file >> one >> five;
    return one + " " + five;
}

// `state`, when given, is the XDG_STATE_HOME of the run: where its versions go.
Cost runCli(const std::string& cli, const std::vector<std::string>& args,
            const std::string& state = std::string()) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, 1);
        if (!state.empty()) ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(cli.c_str())};
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(cli.c_str(), argv.data());
        std::_Exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child) die("wait4");
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "bench_batch: %s %s ended with status %d\n", cli.c_str(),
                     args.front().c_str(), WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return {std::chrono::duration<double, std::milli>(end - start).count(),
            ms(usage.ru_utime) + ms(usage.ru_stime)};
}

Cost runFloor(const std::function<void()>& work) {
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto end = std::chrono::steady_clock::now();
    ::getrusage(RUSAGE_SELF, &after);
    return {std::chrono::duration<double, std::milli>(end - start).count(),
            ms(after.ru_utime) + ms(after.ru_stime) - ms(before.ru_utime) - ms(before.ru_stime)};
}

// The same tracks given two ways, each way run in turn with the other; medians.
int inputs(const std::string& cli, const std::string& scratch, int rounds, int count, int folders) {
    const std::string flat = scratch + "/one folder";
    const std::string tree = scratch + "/folders";
    makeFolder(flat, count);
    makeFolder(tree, count, folders);
    const std::string list = scratch + "/list.txt";
    std::vector<std::string> named = tracksIn(flat);
    std::sort(named.begin(), named.end());
    {
        std::ofstream out(list);
        for (const std::string& track : named) out << track << "\n";
    }
    ::sync();
    struct Pair {
        std::string name;
        std::string against;
        std::vector<std::string> ours;
        std::vector<std::string> theirs;
    };
    const auto withTracks = [&](std::vector<std::string> args) {
        args.insert(args.end(), named.begin(), named.end());
        return args;
    };
    const std::string inFolders = "-r over " + std::to_string(folders) + " folders";
    const std::vector<Pair> pairs = {
        {"info " + inFolders, "one folder", {"info", "-r", tree}, {"info", flat}},
        {"reset --dry-run " + inFolders,
         "one folder",
         {"reset", "--dry-run", "-r", tree},
         {"reset", "--dry-run", flat}},
        {"info --files-from", "as arguments", {"info", "--files-from", list}, withTracks({"info"})},
        {"reset --dry-run --files-from",
         "as arguments",
         {"reset", "--dry-run", "--files-from", list},
         withTracks({"reset", "--dry-run"})},
    };
    std::printf("load (1 and 5 min) at the start: %s; %d tracks, median of %d alternating runs\n",
                load().c_str(), count, rounds);
    std::printf("%-40s %-13s %9s %9s %6s %9s %9s\n", "tracks given", "against", "ours ms",
                "their ms", "ratio", "ours cpu", "their cpu");
    for (const Pair& pair : pairs) {
        std::vector<double> ourWall, ourCpu, theirWall, theirCpu;
        for (int round = 0; round < rounds; ++round) {
            Cost ours, theirs;
            if (round % 2 == 0) {
                ours = runCli(cli, pair.ours);
                theirs = runCli(cli, pair.theirs);
            } else {
                theirs = runCli(cli, pair.theirs);
                ours = runCli(cli, pair.ours);
            }
            ourWall.push_back(ours.wallMs);
            ourCpu.push_back(ours.cpuMs);
            theirWall.push_back(theirs.wallMs);
            theirCpu.push_back(theirs.cpuMs);
        }
        const double wall = median(ourWall), against = median(theirWall);
        std::printf("%-40s %-13s %9.0f %9.0f %6.2f %9.0f %9.0f\n", pair.name.c_str(),
                    pair.against.c_str(), wall, against, wall / against, median(ourCpu),
                    median(theirCpu));
        std::fflush(stdout);
    }
    std::printf("load at the end: %s\n", load().c_str());
    fs::remove_all(scratch);
    return 0;
}

// The reset of every track with one copy of it kept first, flushed, in a folder of copies:
// the least that keeping a version of each can cost. With `durable`, the copy's name is
// flushed too (its folder), as a copy must be to be there after a power cut.
void floorResetWithCopies(const std::string& folder, const std::string& copies, bool durable) {
    fs::create_directories(copies);
    const int copiesFolder = ::open(copies.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Bytes track, ghost;
    for (const std::string& path : tracksIn(folder)) {
        if (!readWhole(path, track)) die(path);
        const std::size_t offset = recordsOffset(track);
        volatile auto digest = md5Hex(track.data(), offset).size();
        (void)digest;
        readWhole(ghostOf(path), ghost);
        writeFlushed(copies + "/" + fs::path(path).filename().string(), track.data(), track.size(),
                     O_EXCL);
        if (durable && ::fsync(copiesFolder) != 0) die(copies);
        track.resize(offset + RecordsBlock);
        std::memset(track.data() + offset, 0, RecordsBlock);
        replaceWith(path, track.data(), track.size());
    }
    ::close(copiesFolder);
}

// A race on every track: the game stores new record words in its records block.
void raceFolder(const std::string& folder, int race) {
    Bytes track;
    for (const std::string& path : tracksIn(folder)) {
        if (!readWhole(path, track)) die(path);
        const std::size_t offset = recordsOffset(track);
        for (int word = 0; word < 7; ++word) {
            track[offset + 2 * word] = static_cast<std::uint8_t>(race + word);
            track[offset + 2 * word + 1] = 0x10;
        }
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr || std::fwrite(track.data(), 1, track.size(), f) != track.size())
            die(path);
        std::fclose(f);
    }
}

int versions(const std::string& cli, const std::string& before, const std::string& scratch,
             int rounds, int count) {
    struct Side {
        const char* name;
        std::function<Cost(const std::string& folder, const std::string& state, int pass)> run;
    };
    std::vector<Side> sides = {
        {"reset, versions kept",
         [&](const std::string& folder, const std::string& state, int) {
             return runCli(cli, {"reset", folder}, state);
         }},
        {"floor with a copy each",
         [&](const std::string& folder, const std::string& state, int pass) {
             return runFloor([&] {
                 floorResetWithCopies(folder, state + "/copies " + std::to_string(pass), false);
             });
         }},
        {"floor, copy and its name",
         [&](const std::string& folder, const std::string& state, int pass) {
             return runFloor([&] {
                 floorResetWithCopies(folder, state + "/copies " + std::to_string(pass), true);
             });
         }},
        {"floor", [&](const std::string& folder, const std::string&,
                      int) { return runFloor([&] { floorReset(folder, false); }); }},
    };
    if (before != "-")
        sides.push_back({"reset, the build before",
                         [&](const std::string& folder, const std::string& state, int) {
                             return runCli(before, {"reset", folder}, state);
                         }});
    std::printf("load (1 and 5 min) at the start: %s; %d tracks, median of %d round(s)\n",
                load().c_str(), count, rounds);
    // The first reset of each track, which makes its folder in the store; then another once
    // the game has stored new records in every track.
    const char* const passes[] = {"first reset", "after a race"};
    std::vector<std::vector<double>> wall(2 * sides.size()), cpu(2 * sides.size());
    std::string lastStore;
    for (int round = 0; round < rounds; ++round) {
        // Nothing is removed until the end: a file system without a journal passes over the
        // inodes of files removed in the last minutes when it makes new ones, which would
        // weigh on the side that makes the most files, as no player's disk does.
        const std::string within = scratch + "/round " + std::to_string(round);
        const auto tracks = [&](std::size_t s) { return within + "/tracks " + std::to_string(s); };
        const auto state = [&](std::size_t s) { return within + "/state " + std::to_string(s); };
        for (std::size_t s = 0; s < sides.size(); ++s) {
            makeFolder(tracks(s), count);
            fs::create_directories(state(s));
        }
        for (int pass = 0; pass < 2; ++pass) {
            if (pass > 0)
                for (std::size_t s = 0; s < sides.size(); ++s) raceFolder(tracks(s), round);
            ::sync();
            for (std::size_t k = 0; k < sides.size(); ++k) {
                const std::size_t s = (k + static_cast<std::size_t>(round)) % sides.size();
                const Cost cost = sides[s].run(tracks(s), state(s), pass);
                wall[pass * sides.size() + s].push_back(cost.wallMs);
                cpu[pass * sides.size() + s].push_back(cost.cpuMs);
            }
        }
        lastStore = state(0);
    }
    for (int pass = 0; pass < 2; ++pass) {
        const std::size_t at = static_cast<std::size_t>(pass) * sides.size();
        const double floorWall = median(wall[at + 1]);
        std::printf("%-26s %10s %9s %13s %9s\n", passes[pass], "ms", "us/track", "ratio to the",
                    "cpu ms");
        std::printf("%-26s %10s %9s %13s\n", "", "", "", "floor w. copy");
        for (std::size_t s = 0; s < sides.size(); ++s)
            std::printf("  %-24s %10.0f %9.0f %13.2f %9.0f\n", sides[s].name, median(wall[at + s]),
                        median(wall[at + s]) * 1000 / count, median(wall[at + s]) / floorWall,
                        median(cpu[at + s]));
        if (before != "-")
            std::printf(
                "  the versions cost %.0f us a track (versions kept, less the build "
                "before)\n",
                (median(wall[at]) - median(wall[at + sides.size() - 1])) * 1000 / count);
    }
    std::vector<double> pruneWall;
    for (int round = 0; round < std::max(3, rounds); ++round)
        pruneWall.push_back(runCli(cli, {"prune"}, lastStore).wallMs);
    std::printf("prune alone on the store of %d tracks: %.1f ms (median of %d)\n", count,
                median(pruneWall), std::max(3, rounds));
    std::printf("load at the end: %s\n", load().c_str());
    fs::remove_all(scratch);
    return 0;
}

// A track with the game's records in it, and `others` files beside it.
void makeBeside(const std::string& folder, int others, Bytes& track) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::size_t offset = 20000;
    track.assign(offset + RecordsBlock + 300, 0);
    std::uint32_t state = 7;
    for (auto& b : track)
        b = static_cast<std::uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
    for (int k = 0; k < 4; ++k) track[4 + k] = static_cast<std::uint8_t>(offset >> (8 * k));
    // Its ghost by its exact name: without one, tarvik-cli lists the folder for a ghost
    // spelled in another case.
    const std::string line = md5Hex(track.data(), offset) + "\r\n";
    Bytes ghost(line.begin(), line.end());
    ghost.resize(line.size() + RecordsBlock, 0x5a);
    std::FILE* g = std::fopen((folder + "/monza.flg").c_str(), "wb");
    if (g == nullptr || std::fwrite(ghost.data(), 1, ghost.size(), g) != ghost.size()) die(folder);
    std::fclose(g);
    for (int i = 0; i < others; ++i) {
        const std::string path = folder + "/" + trackName(i);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr || std::fwrite(track.data(), 1, 64, f) != 64) die(path);
        std::fclose(f);
    }
}

int beside(const std::string& cli, const std::string& before, const std::string& scratch,
           int rounds) {
    const int sizes[] = {0, 3000};
    std::vector<std::string> builds = {cli};
    if (before != "-") builds.push_back(before);
    constexpr int Runs = 20;
    std::vector<std::vector<double>> medians(2 * builds.size());
    Bytes track;
    for (std::size_t z = 0; z < 2; ++z)
        for (std::size_t b = 0; b < builds.size(); ++b)
            makeBeside(scratch + "/" + std::to_string(z) + "-" + std::to_string(b), sizes[z],
                       track);
    std::printf("load (1 and 5 min) at the start: %s; median of %d round(s) of %d runs\n",
                load().c_str(), rounds, Runs);
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::vector<double>> times(medians.size());
        for (int run = 0; run < Runs; ++run)
            for (std::size_t k = 0; k < medians.size(); ++k) {
                const std::size_t c = (k + static_cast<std::size_t>(run + round)) % medians.size();
                const std::size_t z = c / builds.size(), b = c % builds.size();
                const std::string folder =
                    scratch + "/" + std::to_string(z) + "-" + std::to_string(b);
                const std::string path = folder + "/monza.trk";
                std::FILE* f = std::fopen(path.c_str(), "wb");
                if (f == nullptr || std::fwrite(track.data(), 1, track.size(), f) != track.size())
                    die(path);
                std::fclose(f);
                times[c].push_back(runCli(builds[b], {"reset", path}, folder + "-state").wallMs);
            }
        for (std::size_t c = 0; c < medians.size(); ++c) medians[c].push_back(median(times[c]));
    }
    std::printf("%-22s %14s %14s %7s\n", "reset of one track", "0 others ms", "3,000 ms", "ratio");
    for (std::size_t b = 0; b < builds.size(); ++b) {
        const double none = median(medians[b]), many = median(medians[builds.size() + b]);
        std::printf("  %-20s %14.2f %14.2f %7.2f\n", b == 0 ? "this build" : "the build before",
                    none, many, many / none);
    }
    std::printf("load at the end: %s\n", load().c_str());
    fs::remove_all(scratch);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "beside")
        return beside(fs::absolute(argv[2]).string(),
                      std::string(argv[3]) == "-" ? "-" : fs::absolute(argv[3]).string(),
                      fs::absolute(argv[4]).string(), std::max(1, std::atoi(argv[5])));
    if (argc == 7 && std::string(argv[1]) == "versions")
        return versions(fs::absolute(argv[2]).string(),
                        std::string(argv[3]) == "-" ? "-" : fs::absolute(argv[3]).string(),
                        fs::absolute(argv[4]).string(), std::max(1, std::atoi(argv[5])),
                        std::atoi(argv[6]));
    if (argc == 7 && std::string(argv[1]) == "inputs")
        return inputs(fs::absolute(argv[2]).string(), argv[3], std::max(1, std::atoi(argv[4])),
                      std::atoi(argv[5]), std::max(1, std::atoi(argv[6])));
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: bench_batch CLI SCRATCH ROUNDS COUNT...\n"
                     "       bench_batch inputs CLI SCRATCH ROUNDS COUNT FOLDERS\n"
                     "       bench_batch versions CLI CLI_BEFORE SCRATCH ROUNDS COUNT\n"
                     "       bench_batch beside CLI CLI_BEFORE SCRATCH ROUNDS\n");
        return 2;
    }
    const std::string cli = fs::absolute(argv[1]).string();
    // Absolute, since the store's folder (XDG_STATE_HOME) is taken only so.
    const std::string scratch = fs::absolute(argv[2]).string();
    const int rounds = std::max(1, std::atoi(argv[3]));
    const std::string ours = scratch + "/ours";
    const std::string floor = scratch + "/floor";

    struct Step {
        const char* name;
        std::vector<std::string> args;
        std::function<void()> floorWork;
    };
    const std::vector<Step> steps = {
        {"info", {"info", ours}, [&] { floorInfo(floor); }},
        {"reset --backup", {"reset", "--backup", ours}, [&] { floorReset(floor, true); }},
        {"undo", {"undo", ours}, [&] { floorUndo(floor); }},
        {"reset", {"reset", ours}, [&] { floorReset(floor, false); }},
    };

    std::printf("load (1 and 5 min) at the start: %s; median of %d round(s)\n", load().c_str(),
                rounds);
    std::printf("%-7s %-15s %10s %10s %6s %9s %9s   %9s %9s %6s\n", "tracks", "command", "ours ms",
                "floor ms", "ratio", "us/track", "floor us", "ours cpu", "floor cpu", "ratio");
    for (int i = 4; i < argc; ++i) {
        const int count = std::atoi(argv[i]);
        std::vector<std::vector<Cost>> our(steps.size()), least(steps.size());
        for (int round = 0; round < rounds; ++round) {
            makeFolder(ours, count);
            makeFolder(floor, count);
            fs::remove_all(scratch + "/state");
            ::sync();
            for (std::size_t s = 0; s < steps.size(); ++s) {
                // The versions of the writes go to a store of the benchmark's own.
                our[s].push_back(runCli(cli, steps[s].args, scratch + "/state"));
                least[s].push_back(runFloor(steps[s].floorWork));
            }
        }
        for (std::size_t s = 0; s < steps.size(); ++s) {
            std::vector<double> ourWall, ourCpu, leastWall, leastCpu;
            for (int round = 0; round < rounds; ++round) {
                ourWall.push_back(our[s][round].wallMs);
                ourCpu.push_back(our[s][round].cpuMs);
                leastWall.push_back(least[s][round].wallMs);
                leastCpu.push_back(least[s][round].cpuMs);
            }
            const double wall = median(ourWall), cpu = median(ourCpu);
            const double floorWall = median(leastWall), floorCpu = median(leastCpu);
            std::printf("%-7d %-15s %10.0f %10.0f %6.2f %9.0f %9.0f   %9.0f %9.0f %6.2f\n", count,
                        steps[s].name, wall, floorWall, wall / floorWall, wall * 1000 / count,
                        floorWall * 1000 / count, cpu, floorCpu,
                        floorCpu > 0 ? cpu / floorCpu : 0.0);
        }
        std::fflush(stdout);
    }
    std::printf("load at the end: %s\n", load().c_str());
    fs::remove_all(scratch);
    return 0;
}
