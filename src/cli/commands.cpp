#include "cli/commands.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "cli/advice.h"
#include "cli/output.h"
#include "cli/report.h"
#include "cli/track_facts.h"
#include "cli/track_files.h"
#include "os/console.h"
#include "os/file_access.h"
#include "os/game_file.h"
#include "os/path_parts.h"
#include "track/ghost_file.h"
#include "track/track_image.h"

namespace cli {
namespace {

// What a call keeps from one track to the next.
struct Session {
    explicit Session(const Request& asked) : request(asked), report(asked) {}
    const Request& request;
    Report report;
    Folders folders;
    std::map<std::string, std::string> done;  // the file's key, and the first name of it
    // One state for every track, as the window has one for its whole run: a load refused
    // leaves no write possible, and the image is not made anew for each track.
    AppState app;
};

enum class Outcome { Done, Would, Skipped, Failed };

// What a writing command did to one track: its line, and the facts of its JSON object.
struct Result {
    Outcome outcome = Outcome::Failed;
    std::string tally = "failed";      // its part of the summary
    std::string message;               // the words of its line after the track's name
    std::vector<std::string> details;  // the lines under it, in a dry run
    std::string reason;                // why it was skipped or failed
    std::string copy;                  // made by --backup, or that a dry run would make
    std::string copyUsed;              // put back by undo
    std::int64_t sizeBefore = -1;
    std::int64_t sizeAfter = -1;
};

Result failure(const std::string& reason, std::int64_t size = -1) {
    Result result;
    result.reason = reason;
    result.sizeBefore = result.sizeAfter = size;
    return result;
}

Result skipped(const std::string& tally, const std::string& reason, const std::string& message,
               std::int64_t size) {
    Result result;
    result.outcome = Outcome::Skipped;
    result.tally = tally;
    result.reason = reason;
    result.message = message;
    result.sizeBefore = result.sizeAfter = size;
    return result;
}

Result written(const Request& request, const std::string& tally, const std::string& message,
               std::int64_t before, std::int64_t after) {
    Result result;
    result.outcome = request.dryRun ? Outcome::Would : Outcome::Done;
    result.tally = request.dryRun ? "would be " + tally : tally;
    result.message = message;
    result.sizeBefore = before;
    result.sizeAfter = after;
    return result;
}

const char* outcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::Done:
            return "done";
        case Outcome::Would:
            return "would";
        case Outcome::Skipped:
            return "skipped";
        case Outcome::Failed:
            break;
    }
    return "failed";
}

std::string jsonOf(const std::string& track, const Result& result) {
    const auto text = [](const std::string& value) {
        return value.empty() ? std::string("null") : jsonString(value);
    };
    const auto size = [](std::int64_t value) {
        return value < 0 ? std::string("null") : std::to_string(value);
    };
    return "{" + jsonText("track", track) + ", \"outcome\": \"" + outcomeName(result.outcome) +
           "\", \"message\": " + text(result.message) + ", \"reason\": " + text(result.reason) +
           ", " + jsonText("copy", result.copy, !result.copy.empty()) + ", " +
           jsonText("copy_used", result.copyUsed, !result.copyUsed.empty()) +
           ", \"size_before\": " + size(result.sizeBefore) +
           ", \"size_after\": " + size(result.sizeAfter) + "}";
}

// A dry run meets every refusal that the real run meets before it writes, in the same
// words, and says that it wrote nothing.
const char* const DryRunTag = " [dry run: nothing written]";

void present(Session& session, const std::string& track, Result result) {
    Report& report = session.report;
    const bool failed = result.outcome == Outcome::Failed;
    if (failed && session.request.dryRun) result.reason += DryRunTag;
    if (session.request.json)
        report.object(jsonOf(track, result), failed);
    else if (!result.message.empty())
        report.say(track + ": " + result.message);
    if (!session.request.json)
        for (const std::string& line : result.details) report.say(line);
    if (failed) report.fail(track, result.reason);
    report.count(result.tally);
}

bool load(AppState& app, const std::string& track, const std::string& ghostPath,
          std::vector<std::uint8_t>& fileBytes, GhostReading& ghost) {
    app.trackPath = track;
    app.ghostPath = ghostPath;
    loadTrack(app, &fileBytes, &ghost);
    return trackLoaded(app);
}

// An empty path opens nothing, where the none marker would open a file called "nix".
const std::string NoGhost;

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

// A cause and what the player can do about it, when there is something.
std::string advised(const std::string& cause, const std::string& advice) {
    return advice.empty() ? cause : cause + ": " + advice;
}

// What to do about a ghost file that is there but cannot serve.
std::string ghostAdvice(const GhostFacts& ghost) {
    if (ghost.why == os::describe(os::FileProblem::NotRegularFile))
        return "give that name to the ghost file alone";
    return adviceFor(ghost.why);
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

void backupPreview(const Request& request, const CopyPlan& copy, std::vector<std::string>& lines) {
    if (!request.backup) return;
    lines.push_back(copy.name.empty() ? "  backup: none, there is no track to keep"
                                      : "  backup: would keep the track as it is in " + copy.name);
}

// What a write would do to the track, in lines under the first: the record words before
// and after, the ghost, the bytes kept, written and dropped.
std::vector<std::string> preview(const Request& request, const AppState& app,
                                 const std::vector<std::uint8_t>& bytes, const GhostFacts& ghost,
                                 const std::string& written, std::int64_t writtenSize,
                                 const CopyPlan& copy) {
    std::array<std::uint16_t, RecordWordCount> before{};
    const std::int64_t offset = app.recordsOffset;
    const std::int64_t blockEnd = offset + RecordsBlockSize;
    const bool wordsWritten = writtenSize >= offset + 2 * RecordWordCount;

    std::vector<std::string> lines = {
        "  records before: " + (storedRecords(app, bytes, before) ? wordList(before) : "-"),
        "  records after: " +
            (wordsWritten ? wordList(recordWordsAt(app.trackImage.get() + offset)) : "-"),
        "  ghost: " +
            (request.noGhost ? std::string("not used (--no-ghost)") : ghostVerdict(ghost)),
    };
    if (!request.noGhost && ghost.firstLineKnown)
        lines.push_back("  ghost first line: " + ghost.firstLine);
    lines.push_back("  kept: the " + sizeText(offset) + " before the records block");
    lines.push_back("  written: " + written);
    lines.push_back(app.trackSize >= blockEnd
                        ? "  dropped: the " + sizeText(app.trackSize - blockEnd) +
                              " after the records block"
                        : "  dropped: the track's " + sizeText(app.trackSize - offset) +
                              " from the records offset on (it holds no full records block)");
    lines.push_back("  size: " + std::to_string(app.trackSize) + " -> " + sizeText(writtenSize));
    backupPreview(request, copy, lines);
    return lines;
}

// What the write needs before it starts: a track it may write and, with --backup, a copy
// it can make. The dry run stops here, having met the same refusals. Empty when it may go
// on, otherwise why not.
std::string planWrite(Session& session, bool backup, const std::string& track,
                      const std::string& notDone, CopyPlan& copy) {
    const os::FileProblem problem = os::checkWritable(track);
    if (problem != os::FileProblem::None) return notDone + ": " + because(os::describe(problem));
    if (!backup) return "";
    copy = planCopy(session.folders, track);
    return copy.why.empty() ? "" : notDone + ": no backup copy could be made: " + copy.why;
}

// Keeps the track's bytes as read in the planned copy, for --backup; why not, if not.
std::string keepTrack(Session& session, const std::string& track,
                      const std::vector<std::uint8_t>& bytes, const CopyPlan& plan,
                      const std::string& notDone, CopyPlan& copy) {
    const os::WriteResult kept = keepCopy(session.folders, track, plan, bytes, copy);
    if (kept.ok) return "";
    copy = CopyPlan();
    return notDone + ": no backup copy could be made: " + because(os::describe(kept.problem));
}

void removeCopy(Session& session, const std::string& track, const CopyPlan& copy) {
    if (os::removeName(copy.name) == os::FileProblem::None)
        session.folders.copyRemoved(track, copy.number);
}

using TrackWrite = void (*)(AppState&, const os::FileSystem&);

// Writes the track, keeping a copy first when --backup asks. A write that fails leaves the
// track as the copy holds it, so the copy goes again. Why it failed, if it did.
std::string writeKeepingCopy(Session& session, AppState& app, const std::string& home,
                             const std::vector<std::uint8_t>& bytes, const CopyPlan& plan,
                             TrackWrite write, const std::string& notDone, CopyPlan& copy) {
    if (session.request.backup) {
        // A new VirtualStore copy's folders are made for its backup copy first.
        if (home != app.trackPath) os::makeFolders(os::folderPart(home));
        const std::string refused = keepTrack(session, home, bytes, plan, notDone, copy);
        if (!refused.empty()) return refused;
    }
    write(app, os::systemFiles());
    if (app.lastWriteOk) return "";
    if (!copy.name.empty()) removeCopy(session, home, copy);
    copy = CopyPlan();
    return notDone + ": " + because(app.lastWriteProblem);
}

// A reset writes nothing where the track already holds what it would write.
bool alreadyReset(const AppState& app, const std::vector<std::uint8_t>& bytes) {
    const std::size_t end = static_cast<std::size_t>(app.recordsOffset) + RecordsBlockSize;
    return bytes.size() == end &&
           std::memcmp(bytes.data() + app.recordsOffset, app.trackImage.get() + app.recordsOffset,
                       RecordsBlockSize) == 0;
}

// What reset and restore-ghost write, in their own words.
struct TrackRewrite {
    const char* tally;
    const char* notDone;
    TrackWrite write;
    std::string would;    // the dry run's line
    std::string done;     // the line after the write
    std::string written;  // what the preview says goes in place of the records block
    std::int64_t sizeAfter;
};

// The part of reset and restore-ghost after the track is loaded and found writable in
// principle: the plan, then the dry run's preview or the write with its copy. Copies are
// kept beside the file the game uses, which is what the write writes.
Result planAndWrite(Session& session, const std::string& track,
                    const std::vector<std::uint8_t>& bytes, const GhostFacts& ghost,
                    std::int64_t size, const TrackRewrite& rewrite) {
    const Request& request = session.request;
    AppState& app = session.app;
    const std::string home = os::gameFile(track).write;
    CopyPlan plan;
    const std::string refused = planWrite(session, request.backup, home, rewrite.notDone, plan);
    if (!refused.empty()) return failure(refused, size);
    if (request.dryRun) {
        Result result =
            written(request, rewrite.tally, rewrite.would + DryRunTag, size, rewrite.sizeAfter);
        result.details =
            preview(request, app, bytes, ghost, rewrite.written, rewrite.sizeAfter, plan);
        result.copy = plan.name;
        return result;
    }
    CopyPlan copy;
    const std::string problem =
        writeKeepingCopy(session, app, home, bytes, plan, rewrite.write, rewrite.notDone, copy);
    if (!problem.empty()) return failure(problem, size);
    Result result = written(request, rewrite.tally, rewrite.done + copyNote(copy.name), size,
                            rewrite.sizeAfter);
    result.copy = copy.name;
    return result;
}

Result reset(Session& session, const TrackOperand& operand) {
    const Request& request = session.request;
    const std::string& track = operand.path;
    AppState& app = session.app;
    std::vector<std::uint8_t> bytes;
    GhostReading reading;
    const std::string ghostPath = request.noGhost ? NoGhost : session.folders.ghostPathOf(track);
    if (!load(app, track, ghostPath, bytes, reading))
        return failure("cannot load the track: " + because(app.loadProblem));
    const auto size = static_cast<std::int64_t>(bytes.size());
    const Text refusal = resetRefusal(app);
    if (!refusal.empty()) return failure("not reset: " + because(refusal), size);
    const GhostFacts ghost = ghostFactsOf(ghostPath, reading, app);
    const std::string note = resetGhostNote(request, app, ghost);
    if (alreadyReset(app, bytes))
        return skipped("already reset", "already reset",
                       "already reset" + note +
                           (request.dryRun ? std::string(DryRunTag) : "; nothing written"),
                       size);
    const std::int64_t after = std::int64_t{app.recordsOffset} + RecordsBlockSize;
    const TrackRewrite rewrite{
        "reset",
        "not reset",
        resetRecords,
        "would reset the records" + note,
        "records reset" + note,
        "the " + std::to_string(RecordsBlockSize) + "-byte records block, reset",
        after};
    return planAndWrite(session, track, bytes, ghost, size, rewrite);
}

Result restore(Session& session, const TrackOperand& operand) {
    const Request& request = session.request;
    const std::string& track = operand.path;
    AppState& app = session.app;
    std::vector<std::uint8_t> bytes;
    GhostReading reading;
    const std::string ghostPath = session.folders.ghostPathOf(track);
    if (!load(app, track, ghostPath, bytes, reading))
        return failure("cannot load the track: " + because(app.loadProblem));
    const auto size = static_cast<std::int64_t>(bytes.size());
    const GhostFacts ghost = ghostFactsOf(ghostPath, reading, app);
    if (!ghostFound(app) && ghost.absent) {
        const std::string none = "no ghost file " + ghostPath;
        // A folder stands for the tracks it holds that have a ghost to restore.
        if (operand.viaFolder)
            return skipped("skipped (no ghost file)", none, "skipped: " + none, size);
        return failure("no ghost restored: " + advised(none, adviceFor("no ghost file")), size);
    }
    if (!ghostFound(app))
        return failure("no ghost restored: " +
                           advised("no usable ghost file " + ghostPath + unusableGhost(ghost),
                                   ghostAdvice(ghost)),
                       size);
    if (!request.force && !ghostMatches(app))
        return failure("no ghost restored: " + because("the ghost file belongs to another track"),
                       size);
    const Text refusal = restoreRefusal(app);
    if (!refusal.empty()) return failure("no ghost restored: " + because(refusal), size);
    const std::string source =
        app.ghostPath + (ghostMatches(app) ? "" : ", which belongs to another track (--force)");
    const std::int64_t after = std::int64_t{app.recordsOffset} + app.ghostSize;
    const TrackRewrite rewrite{
        "restored",
        "no ghost restored",
        restoreGhost,
        "would restore the fast-lap ghost from " + source,
        "fast-lap ghost restored from " + source,
        "the " + std::to_string(app.ghostSize) + "-byte ghost block, in place of the records block",
        after};
    return planAndWrite(session, track, bytes, ghost, size, rewrite);
}

std::int64_t currentSize(const std::string& track) {
    os::FileHandle file(os::openForReading(track));
    return file ? os::fileLength(file.get()) : -1;
}

Result undo(Session& session, const TrackOperand& operand) {
    const Request& request = session.request;
    const std::string& track = operand.path;
    // The copies are beside the file the game uses, and the undo writes that file.
    const os::GameFile file = os::gameFile(track);
    const std::string& home = file.write;
    const std::int64_t size = currentSize(file.read);
    CopyPlan used;
    const os::FileProblem problem = session.folders.highestCopy(home, used.number);
    if (problem != os::FileProblem::None)
        return failure(
            "not undone: its folder cannot be read: " + because(describeReadProblem(problem)),
            size);
    if (used.number == 0) {
        const std::string none = "no backup copy " + home + ".N.bak";
        // A folder stands for the tracks it holds that have a copy to put back.
        if (operand.viaFolder) return skipped("skipped (no copy)", none, "skipped: " + none, size);
        return failure(
            "not undone: " + advised("there is " + none, adviceFor("there is no backup copy")),
            size);
    }
    used.name = copyName(home, used.number);
    std::vector<std::uint8_t> bytes;
    std::string why;
    if (!readOrSayWhy(used.name, TrackImageCapacity, bytes, why))
        return failure("not undone: the copy " + used.name + " cannot be read: " + because(why),
                       size);

    // A track that is gone has nothing to keep: the undo mends it.
    os::FileFacts facts;
    os::systemFiles().inspect(file.read, facts);
    const bool keep = request.backup && facts.exists;
    std::vector<std::uint8_t> current;
    if (keep && !readOrSayWhy(file.read, TrackImageCapacity, current, why))
        return failure("not undone: no backup copy could be made: " + because(why), size);
    CopyPlan plan;
    const std::string refused = planWrite(session, keep, home, "not undone", plan);
    if (!refused.empty()) return failure(refused, size);

    const auto after = static_cast<std::int64_t>(bytes.size());
    const std::string put = "put back " + used.name + " (" + sizeText(after) + ")";
    const std::string nothingKept = request.backup && !keep ? "; there was no track to keep" : "";
    if (request.dryRun) {
        Result result = written(request, "undone",
                                "would " + put + " and remove that copy" + DryRunTag, size, after);
        result.details = {"  size: " + (size < 0 ? "no track" : std::to_string(size)) + " -> " +
                          sizeText(after)};
        backupPreview(request, plan, result.details);
        result.copy = plan.name;
        result.copyUsed = used.name;
        return result;
    }

    CopyPlan kept;
    if (keep) {
        if (home != file.read) os::makeFolders(os::folderPart(home));
        const std::string refusedCopy = keepTrack(session, home, current, plan, "not undone", kept);
        if (!refusedCopy.empty()) return failure(refusedCopy, size);
    }
    // The copy holds the track as it was just read; anything else is another program's.
    os::Unchanged asRead;
    if (keep) {
        asRead.bytes = current.data();
        asRead.count = current.size();
        asRead.wholeFile = true;
    }
    const os::WriteResult put_back =
        os::writeGameFile(file, bytes.data(), bytes.size(), os::systemFiles(), asRead);
    if (!put_back.ok) {
        if (!kept.name.empty()) removeCopy(session, home, kept);
        return failure("not undone: " + because(os::describe(put_back.problem)), size);
    }
    const os::FileProblem removed = os::removeName(used.name);
    if (removed == os::FileProblem::None) session.folders.copyRemoved(home, used.number);
    Result result =
        written(request, "undone",
                put + (removed == os::FileProblem::None ? " and removed that copy" : "") +
                    copyNote(kept.name) + nothingKept,
                size, after);
    result.copy = kept.name;
    result.copyUsed = used.name;
    if (removed != os::FileProblem::None) {
        result.outcome = Outcome::Failed;
        result.tally = "failed";
        result.reason = "the copy " + used.name + " cannot be removed (" + os::describe(removed) +
                        "): remove it before the next undo";
    }
    return result;
}

// What makes two names one file for a call: the file itself, or while there is none, the
// name it would be made under. Empty when the name cannot be looked at.
std::string fileKey(const std::string& track) {
    os::FileFacts facts;
    if (os::systemFiles().inspect(track, facts) != os::FileProblem::None) return "";
    if (!facts.exists) return "name " + facts.target;
    return "file " + std::to_string(facts.id.device) + " " + std::to_string(facts.id.number);
}

using TrackCommand = Result (*)(Session&, const TrackOperand&);

// Does one track under its lock, from the read to the last step, and only once per call
// whatever names lead to the file: a link and what it leads to, two hard links, a track
// named twice. A write replaces the file, so it is known by its new self as well.
Result doOnce(Session& session, TrackCommand command, const TrackOperand& operand,
              const char* notDone) {
    const std::string& track = operand.path;
    os::FileLock lock;
    // The file that the window's write would lock too: the game's own.
    const os::FileProblem locked = os::systemFiles().lock(os::gameFile(track).write, lock);
    if (locked != os::FileProblem::None)
        return failure(std::string(notDone) + ": " + because(os::describe(locked)));
    const std::string before = fileKey(track);
    const auto seen = session.done.find(before);
    if (!before.empty() && seen != session.done.end())
        return skipped("named twice", "the same file as " + seen->second,
                       "the same file as " + seen->second + ", done once", -1);
    Result result = command(session, operand);
    if (result.outcome == Outcome::Failed) return result;
    for (const std::string& key : {before, fileKey(track)})
        if (!key.empty()) session.done.emplace(key, track);
    return result;
}

// Runs `each` on every track of the request, flushing the report after each, and ends
// with the summary when the request names several tracks, a folder or a list. `each`
// begins no track once the report says to stop.
template <typename Each>
int eachTrack(const Request& request, const std::vector<std::string>& tallies, Each each) {
    Session session(request);
    const TrackList list = tracksOf(request, session.folders);
    // The form of the report follows what was asked, not how many tracks a folder held.
    const bool several = list.tracks.size() > 1 || list.folderGiven || list.listGiven;
    each(session, list, several);
    return session.report.finish(several, tallies, list.tracks.size());
}

// The words that a failure of a named track gets when no file has its name: which file it
// likely means.
std::string hintFor(const TrackOperand& track) {
    return track.viaFolder || !track.problem.empty() ? "" : missingTrackHint(track.path);
}

int runWrites(const Request& request, TrackCommand command, const char* notDone,
              const std::vector<std::string>& tallies) {
    return eachTrack(request, tallies, [&](Session& session, const TrackList& list, bool) {
        for (const TrackOperand& track : list.tracks) {
            Result result = track.problem.empty() ? doOnce(session, command, track, notDone)
                                                  : failure(because(track.problem));
            if (result.outcome == Outcome::Failed) result.reason += hintFor(track);
            present(session, track.path, std::move(result));
            session.report.flush();
            if (session.report.stopping()) return;
        }
    });
}

void info(Session& session, const TrackOperand& operand, bool table, const TableLayout& layout) {
    Report& report = session.report;
    const std::string& track = operand.path;
    std::string why = operand.problem.empty() ? "" : because(operand.problem);
    AppState& app = session.app;
    std::vector<std::uint8_t> bytes;
    GhostReading reading;
    const std::string ghostPath = why.empty() ? session.folders.ghostPathOf(track) : NoGhost;
    if (why.empty() && !load(app, track, ghostPath, bytes, reading))
        why = "cannot load the track: " + because(app.loadProblem) + hintFor(operand);
    if (!why.empty()) {
        if (session.request.json)
            report.object(infoJsonFailure(track, why), true);
        else if (table)
            report.say(failedRow(layout, operand.shown, why));
        report.fail(track, why);
        report.count("failed");
        return;
    }
    const TrackFacts facts = describeTrack(app, bytes, ghostFactsOf(ghostPath, reading, app));
    if (session.request.json)
        report.object(infoJson(facts));
    else if (table)
        report.say(tableRow(layout, facts, operand.shown));
    else
        for (const std::string& line : infoLines(facts)) report.say(line);
    report.count("shown");
}

}  // namespace

int runInfo(const Request& request) {
    return eachTrack(
        request, {"shown"}, [&](Session& session, const TrackList& list, bool several) {
            const bool table = several && !request.json;
            TableLayout layout;
            if (table) {
                std::vector<std::string> names;
                for (const TrackOperand& track : list.tracks) names.push_back(track.shown);
                // Shortened names would only be shortened again by a terminal that wraps them;
                // a file or a pipe gets them whole.
                const int columns = os::isTerminal(stdout) ? os::terminalColumns(stdout) : 0;
                layout = tableLayout(names, os::isTerminal(stdout) && columns <= 0 ? 80 : columns);
                session.report.say(tableHeader(layout));
            }
            for (const TrackOperand& track : list.tracks) {
                info(session, track, table, layout);
                session.report.flush();
                if (session.report.stopping()) return;
            }
        });
}

int runReset(const Request& request) {
    return runWrites(request, reset, "not reset",
                     {"reset", "would be reset", "already reset", "named twice"});
}

int runRestoreGhost(const Request& request) {
    return runWrites(request, restore, "no ghost restored",
                     {"restored", "would be restored", "skipped (no ghost file)", "named twice"});
}

int runUndo(const Request& request) {
    return runWrites(request, undo, "not undone",
                     {"undone", "would be undone", "skipped (no copy)", "named twice"});
}

}  // namespace cli
