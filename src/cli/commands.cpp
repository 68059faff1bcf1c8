#include "cli/commands.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "cli/report.h"
#include "cli/track_facts.h"
#include "cli/track_files.h"
#include "os/file_access.h"
#include "track/ghost_file.h"
#include "track/track_image.h"

namespace cli {
namespace {

using TrackWrite = void (*)(AppState&, const os::FileSystem&);

void say(const std::string& text) { std::fputs(text.c_str(), stdout); }

bool fail(const std::string& track, const std::string& why) {
    // Lines in the order they happened, also when both streams go to one file.
    std::fflush(stdout);
    std::fprintf(stderr, "tarvik-cli: %s: %s\n", track.c_str(), why.c_str());
    return false;
}

bool load(AppState& app, const std::string& track, bool withGhost,
          std::vector<std::uint8_t>& fileBytes) {
    app.trackPath = track;
    app.ghostPath = withGhost ? deriveGhostPath(track) : NoneMarker;
    loadTrack(app, &fileBytes);
    return trackLoaded(app);
}

// A dry run meets every refusal that the real run meets before it writes, in the same
// words, and says that it wrote nothing.
std::string refusalTag(const Request& request) {
    return request.dryRun ? " [dry run: nothing written]" : "";
}

std::string sizeText(std::int64_t bytes) { return std::to_string(bytes) + " bytes"; }

// The ghost as a preview names it: "monza.flg, matches the track".
std::string ghostVerdict(const GhostFacts& ghost) {
    switch (ghost.state) {
        case GhostState::Matches:
            return ghost.path + ", matches the track";
        case GhostState::OtherTrack:
            return ghost.path + ", belongs to another track";
        case GhostState::Damaged:
            return ghost.path + ", damaged: " + ghost.why;
        case GhostState::None:
            break;
    }
    return ghost.path + ", none: " + ghost.why;
}

// Why a ghost file serves as none, for a refusal: "(not found)", "(damaged: ...)".
std::string unusableGhost(const GhostFacts& ghost) {
    if (ghost.why.empty()) return "";
    return ghost.state == GhostState::Damaged ? " (damaged: " + ghost.why + ")"
                                              : " (" + ghost.why + ")";
}

// What a reset does about the ghost, in words that follow "records reset".
std::string resetGhostNote(const Request& request, const AppState& app, const GhostFacts& ghost) {
    if (request.noGhost) return ", all seven record words (--no-ghost)";
    if (ghostFound(app)) {
        const auto words = recordWordsAt(app.trackImage.get() + app.recordsOffset);
        const bool matches = ghostMatches(app);
        return ", keeping the first two record words (" + std::to_string(words[0]) + " " +
               std::to_string(words[1]) + ") of " + (matches ? "its ghost " : "the ghost ") +
               app.ghostPath + (matches ? "" : ", which belongs to another track");
    }
    if (ghost.absent || ghost.why.empty()) return "";
    return "; the ghost " + ghost.path + " is not used" + unusableGhost(ghost);
}

std::string copyNote(const std::string& copy) {
    return copy.empty() ? "" : "; the track as it was is kept in " + copy;
}

std::string backupPreview(const Request& request, const CopyPlan& copy) {
    if (!request.backup) return "";
    if (copy.name.empty()) return "  backup: none, there is no track to keep\n";
    return "  backup: would keep the track as it is in " + copy.name + "\n";
}

// What a write would do to the track, in lines under the first: the record words before
// and after, the ghost, the bytes kept, written and dropped.
bool preview(const Request& request, const AppState& app, const std::vector<std::uint8_t>& bytes,
             const std::string& what, const GhostFacts& ghost, const std::string& written,
             std::int64_t writtenSize, const CopyPlan& copy) {
    std::array<std::uint16_t, RecordWordCount> before{};
    const std::int64_t offset = app.recordsOffset;
    const std::int64_t blockEnd = offset + RecordsBlockSize;
    const bool wordsWritten = writtenSize >= offset + 2 * RecordWordCount;

    std::string lines = app.trackPath + ": " + what + " [dry run: nothing written]\n";
    lines +=
        "  records before: " + (storedRecords(app, bytes, before) ? wordList(before) : "-") + "\n";
    lines += "  records after: " +
             (wordsWritten ? wordList(recordWordsAt(app.trackImage.get() + offset)) : "-") + "\n";
    lines += "  ghost: " +
             (request.noGhost ? std::string("not used (--no-ghost)") : ghostVerdict(ghost)) + "\n";
    if (!request.noGhost && ghost.firstLineKnown)
        lines += "  ghost first line: " + printable(ghost.firstLine) + "\n";
    lines += "  kept: the " + sizeText(offset) + " before the records block\n";
    lines += "  written: " + written + "\n";
    lines +=
        app.trackSize >= blockEnd
            ? "  dropped: the " + sizeText(app.trackSize - blockEnd) + " after the records block\n"
            : "  dropped: the track's " + sizeText(app.trackSize - offset) +
                  " from the records offset on (it holds no full records block)\n";
    lines += "  size: " + std::to_string(app.trackSize) + " -> " + sizeText(writtenSize) + "\n";
    say(lines + backupPreview(request, copy));
    return true;
}

// What the write needs before it starts: a track it may write and, with --backup, a copy
// it can make. The dry run stops here, having met the same refusals.
bool planWrite(const Request& request, const std::string& track, const std::string& notDone,
               CopyPlan& copy) {
    const os::FileProblem problem = os::checkWritable(track);
    if (problem != os::FileProblem::None)
        return fail(track, notDone + ": " + os::describe(problem) + refusalTag(request));
    if (!request.backup) return true;
    copy = planCopy(track);
    return copy.why.empty() || fail(track, notDone + ": no backup copy could be made: " + copy.why +
                                               refusalTag(request));
}

// Keeps the track's bytes as read in the planned copy, for --backup.
bool keepTrack(const std::string& track, const std::vector<std::uint8_t>& bytes,
               const CopyPlan& plan, const std::string& notDone, std::string& copy) {
    const os::WriteResult kept = keepCopy(track, plan, bytes, copy);
    if (kept.ok) return true;
    copy.clear();
    return fail(track, notDone + ": no backup copy could be made: " + os::describe(kept.problem));
}

// Writes the track, keeping a copy first when --backup asks. A write that fails leaves the
// track as the copy holds it, so the copy goes again.
bool writeKeepingCopy(const Request& request, AppState& app, const std::vector<std::uint8_t>& bytes,
                      const CopyPlan& plan, TrackWrite write, const std::string& notDone,
                      std::string& copy) {
    if (request.backup && !keepTrack(app.trackPath, bytes, plan, notDone, copy)) return false;
    write(app, os::systemFiles());
    if (app.lastWriteOk) return true;
    if (!copy.empty()) os::removeName(copy);
    return fail(app.trackPath, notDone + ": " + app.lastWriteProblem + "; it keeps its bytes");
}

bool info(const Request& request, const std::string& track, bool several,
          std::vector<TrackFacts>& table) {
    AppState app;
    std::vector<std::uint8_t> bytes;
    std::string why;
    if (!load(app, track, true, bytes)) why = "cannot load the track: " + app.loadProblem;
    if (!why.empty()) {
        if (request.json) say(infoJsonFailure(track, why));
        return fail(track, why);
    }
    const TrackFacts facts = describeTrack(app, bytes);
    if (request.json)
        say(infoJson(facts));
    else if (several)
        table.push_back(facts);
    else
        say(infoLines(facts));
    return true;
}

bool reset(const Request& request, const std::string& track) {
    AppState app;
    std::vector<std::uint8_t> bytes;
    if (!load(app, track, !request.noGhost, bytes))
        return fail(track, "cannot load the track: " + app.loadProblem);
    const Text refusal = resetRefusal(app);
    if (!refusal.empty()) return fail(track, "not reset: " + refusal);
    const GhostFacts ghost =
        inspectGhost(deriveGhostPath(track), app.recordsOffset, app.trackFingerprint);
    const std::string note = resetGhostNote(request, app, ghost);
    CopyPlan plan;
    if (!planWrite(request, track, "not reset", plan)) return false;
    if (request.dryRun)
        return preview(request, app, bytes, "would reset the records" + note, ghost,
                       "the " + std::to_string(RecordsBlockSize) + "-byte records block, reset",
                       std::int64_t{app.recordsOffset} + RecordsBlockSize, plan);
    std::string copy;
    if (!writeKeepingCopy(request, app, bytes, plan, resetRecords, "not reset", copy)) return false;
    say(track + ": records reset" + note + copyNote(copy) + "\n");
    return true;
}

bool restore(const Request& request, const std::string& track) {
    AppState app;
    std::vector<std::uint8_t> bytes;
    if (!load(app, track, true, bytes))
        return fail(track, "cannot load the track: " + app.loadProblem);
    const GhostFacts ghost =
        inspectGhost(deriveGhostPath(track), app.recordsOffset, app.trackFingerprint);
    if (!ghostFound(app))
        return fail(track, "no ghost restored: no usable ghost file " + deriveGhostPath(track) +
                               unusableGhost(ghost));
    if (!request.force && !ghostMatches(app))
        return fail(track,
                    "no ghost restored: the ghost file belongs to another track "
                    "(use --force to write it all the same)");
    const Text refusal = restoreRefusal(app);
    if (!refusal.empty()) return fail(track, "no ghost restored: " + refusal);
    const std::string source =
        app.ghostPath + (ghostMatches(app) ? "" : ", which belongs to another track (--force)");
    CopyPlan plan;
    if (!planWrite(request, track, "no ghost restored", plan)) return false;
    if (request.dryRun)
        return preview(request, app, bytes, "would restore the fast-lap ghost from " + source,
                       ghost,
                       "the " + std::to_string(app.ghostSize) +
                           "-byte ghost block, in place of the records block",
                       std::int64_t{app.recordsOffset} + app.ghostSize, plan);
    std::string copy;
    if (!writeKeepingCopy(request, app, bytes, plan, restoreGhost, "no ghost restored", copy))
        return false;
    say(track + ": fast-lap ghost restored from " + source + copyNote(copy) + "\n");
    return true;
}

std::string currentSize(const std::string& track) {
    os::FileHandle file(os::openForReading(track));
    const std::int64_t length = file ? os::fileLength(file.get()) : -1;
    return length < 0 ? "no track" : std::to_string(length);
}

bool undo(const Request& request, const std::string& track) {
    std::vector<std::uint32_t> numbers;
    const os::FileProblem problem = findCopies(track, numbers);
    if (problem != os::FileProblem::None)
        return fail(track,
                    "not undone: its folder cannot be read: " + describeReadProblem(problem));
    if (numbers.empty())
        return fail(track, "not undone: there is no backup copy " + track + ".N.bak");
    const std::string copy = copyName(track, numbers.back());
    std::vector<std::uint8_t> bytes;
    std::string why;
    if (!readWholeFile(copy, TrackImageCapacity, bytes, why))
        return fail(track, "not undone: the copy " + copy + " cannot be read: " + why);

    // A track that is gone has nothing to keep: the undo mends it.
    os::FileFacts facts;
    os::systemFiles().inspect(track, facts);
    const bool keep = request.backup && facts.exists;
    std::vector<std::uint8_t> current;
    if (keep && !readWholeFile(track, TrackImageCapacity, current, why))
        return fail(track,
                    "not undone: no backup copy could be made: " + why + refusalTag(request));
    CopyPlan plan;
    const Request planned = [&] {
        Request asked = request;
        asked.backup = keep;
        return asked;
    }();
    if (!planWrite(planned, track, "not undone", plan)) return false;

    const std::string put = "put back " + copy + " (" + sizeText(bytes.size()) + ")";
    const std::string nothingKept = request.backup && !keep ? "; there was no track to keep" : "";
    if (request.dryRun) {
        say(track + ": would " + put + " and remove that copy [dry run: nothing written]\n" +
            "  size: " + currentSize(track) + " -> " + sizeText(bytes.size()) + "\n" +
            backupPreview(request, plan));
        return true;
    }

    std::string kept;
    if (keep && !keepTrack(track, current, plan, "not undone", kept)) return false;
    // The copy holds the track as it was just read; anything else is another program's.
    const os::Unchanged asRead{current.data(), current.size(), true};
    const os::WriteResult written = os::writeFileSafely(
        track, bytes.data(), bytes.size(), os::systemFiles(), keep ? asRead : os::Unchanged());
    if (!written.ok) {
        if (!kept.empty()) os::removeName(kept);
        return fail(track, "not undone: " + std::string(os::describe(written.problem)) +
                               "; it keeps its bytes");
    }
    const os::FileProblem removed = os::removeName(copy);
    say(track + ": " + put + (removed == os::FileProblem::None ? " and removed that copy" : "") +
        copyNote(kept) + nothingKept + "\n");
    if (removed != os::FileProblem::None)
        return fail(track, "the copy " + copy + " cannot be removed (" + os::describe(removed) +
                               "): remove it before the next undo");
    return true;
}

// What makes two names one file for a call: the file itself, or while there is none, the
// name it would be made under. Empty when the name cannot be looked at.
std::string fileKey(const std::string& track) {
    os::FileFacts facts;
    if (os::systemFiles().inspect(track, facts) != os::FileProblem::None) return "";
    if (!facts.exists) return "name " + facts.target;
    return "file " + std::to_string(facts.id.device) + " " + std::to_string(facts.id.number);
}

const char* notDone(Command command) {
    switch (command) {
        case Command::RestoreGhost:
            return "no ghost restored";
        case Command::Undo:
            return "not undone";
        default:
            return "not reset";
    }
}

using TrackCommand = bool (*)(const Request&, const std::string&);

// Does one track under its lock, from the read to the last step, and only once per call
// whatever names lead to the file: a link and what it leads to, two hard links, a track
// named twice. A write replaces the file, so it is known by its new self as well.
bool doOnce(const Request& request, TrackCommand command, const std::string& track,
            std::map<std::string, std::string>& done) {
    os::FileLock lock;
    const os::FileProblem locked = os::systemFiles().lock(track, lock);
    if (locked != os::FileProblem::None)
        return fail(track, std::string(notDone(request.command)) + ": " + os::describe(locked));
    const std::string before = fileKey(track);
    const auto seen = done.find(before);
    if (!before.empty() && seen != done.end()) {
        say(track + ": the same file as " + seen->second + ", done once\n");
        return true;
    }
    if (!command(request, track)) return false;
    for (const std::string& key : {before, fileKey(track)})
        if (!key.empty()) done.emplace(key, track);
    return true;
}

}  // namespace

int run(const Request& request) {
    const TrackList list = tracksOf(request.operands);
    const std::vector<TrackOperand>& tracks = list.tracks;
    // The form of the report follows what was asked, not how many tracks a folder held.
    const bool several = tracks.size() > 1 || list.folderGiven;
    std::vector<TrackFacts> table;
    std::map<std::string, std::string> written;
    std::size_t failed = 0;
    for (const TrackOperand& track : tracks) {
        bool done = false;
        if (!track.problem.empty()) {
            if (request.json) say(infoJsonFailure(track.path, track.problem));
            done = fail(track.path, track.problem);
        } else if (request.command == Command::Info) {
            done = info(request, track.path, several, table);
        } else if (request.command == Command::Reset) {
            done = doOnce(request, reset, track.path, written);
        } else if (request.command == Command::RestoreGhost) {
            done = doOnce(request, restore, track.path, written);
        } else {
            done = doOnce(request, undo, track.path, written);
        }
        if (!done) ++failed;
    }
    if (!table.empty()) say(infoTable(table));
    if (failed > 0 && tracks.size() > 1)
        std::fprintf(stderr, "tarvik-cli: %zu of %zu tracks failed\n", failed, tracks.size());
    return failed > 0 ? ExitFailed : ExitOk;
}

}  // namespace cli
