// tarvik-cli: the track operations of Tarvik Track-Reset from a shell, for players who
// script and for those who run the game under Wine on Linux.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "os/file_access.h"
#include "track/ghost_file.h"
#include "track/track_image.h"

namespace {

const char* const Usage =
    "usage: tarvik-cli info TRACK\n"
    "       tarvik-cli reset TRACK\n"
    "       tarvik-cli restore-ghost [--force] TRACK\n"
    "       tarvik-cli --help\n"
    "\n"
    "  info           show the track's size, records offset, stored records,\n"
    "                 fingerprint and the state of its ghost file (TRACK with .flg)\n"
    "  reset          rewrite the track with its lap records reset\n"
    "  restore-ghost  rewrite the track with the fast-lap ghost block of its ghost\n"
    "                 file; --force writes a ghost that belongs to another track\n"
    "\n"
    "Exit status: 0 done, 1 the track could not be loaded or written, 2 usage error.\n";

constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

int usageError(const char* problem) {
    std::fprintf(stderr, "tarvik-cli: %s\n%s", problem, Usage);
    return ExitUsage;
}

int fail(const std::string& track, const std::string& why) {
    std::fprintf(stderr, "tarvik-cli: %s: %s\n", track.c_str(), why.c_str());
    return ExitFailed;
}

// The record words as the file stores them: the image holds them already reset.
std::string storedRecords(const AppState& app) {
    if (app.trackSize < static_cast<std::int64_t>(app.recordsOffset) + RecordsBlockSize) return "-";
    os::FileHandle file(os::openForReading(app.trackPath));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(app.recordsOffset) +
                                    2 * RecordWordCount);
    const auto wanted = static_cast<std::int64_t>(bytes.size());
    if (!file || os::readBytes(file.get(), bytes.data(), wanted) != wanted) return "-";
    std::string text;
    for (std::uint16_t word : recordWordsAt(bytes.data() + app.recordsOffset)) {
        if (!text.empty()) text += ' ';
        text += std::to_string(word);
    }
    return text;
}

const char* ghostState(const AppState& app) {
    if (!ghostFound(app)) return "none";
    return ghostMatches(app) ? "ok" : "wrong track";
}

int info(AppState& app) {
    std::printf("size: %d\n", app.trackSize);
    std::printf("records_offset: %d\n", app.recordsOffset);
    std::printf("records: %s\n", storedRecords(app).c_str());
    std::printf("fingerprint: %s\n", app.trackFingerprint.c_str());
    std::printf("ghost: %s\n", ghostState(app));
    return ExitOk;
}

int reset(AppState& app) {
    const Text refusal = resetRefusal(app);
    if (!refusal.empty()) return fail(app.trackPath, "not reset: " + refusal);
    resetRecords(app);
    if (!app.lastWriteOk)
        return fail(app.trackPath, "not reset: " + app.lastWriteProblem + "; it keeps its bytes");
    std::printf("%s: records reset\n", app.trackPath.c_str());
    return ExitOk;
}

int restore(AppState& app, bool force) {
    if (!ghostFound(app))
        return fail(app.trackPath,
                    "no ghost restored: no usable ghost file " + deriveGhostPath(app.trackPath));
    if (!force && !ghostMatches(app))
        return fail(app.trackPath,
                    "no ghost restored: the ghost file belongs to another track "
                    "(use --force to write it all the same)");
    const Text refusal = restoreRefusal(app);
    if (!refusal.empty()) return fail(app.trackPath, "no ghost restored: " + refusal);
    restoreGhost(app);
    if (!app.lastWriteOk)
        return fail(app.trackPath,
                    "no ghost restored: " + app.lastWriteProblem + "; it keeps its bytes");
    std::printf("%s: fast-lap ghost restored\n", app.trackPath.c_str());
    return ExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usageError("no command given");
    if (args[0] == "--help" || args[0] == "-h") {
        std::fputs(Usage, stdout);
        return ExitOk;
    }
    const std::string command = args[0];
    bool force = false;
    std::vector<std::string> operands;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--force" && command == "restore-ghost")
            force = true;
        else if (args[i].size() > 1 && args[i][0] == '-')
            return usageError(("unknown option " + args[i]).c_str());
        else
            operands.push_back(args[i]);
    }
    if (command != "info" && command != "reset" && command != "restore-ghost")
        return usageError(("unknown command " + command).c_str());
    if (operands.size() != 1) return usageError("exactly one TRACK is needed");
    if (operands[0].empty()) return usageError("TRACK is empty");

    AppState app;
    app.trackPath = operands[0];
    app.ghostPath = deriveGhostPath(app.trackPath);
    loadTrack(app);
    if (!trackLoaded(app)) return fail(app.trackPath, "cannot load the track: " + app.loadProblem);

    if (command == "info") return info(app);
    if (command == "reset") return reset(app);
    return restore(app, force);
}
