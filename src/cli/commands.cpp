#include "cli/commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "cli/output.h"
#include "cli/reasons.h"
#include "cli/report.h"
#include "cli/track_facts.h"
#include "cli/track_files.h"
#include "os/byte_order.h"
#include "os/console.h"
#include "os/file_access.h"
#include "os/game_file.h"
#include "os/interruption.h"
#include "os/path_parts.h"
#include "os/user_folders.h"
#include "track/ghost_file.h"
#include "track/track_image.h"
#include "track/track_write.h"
#include "track/version_store.h"

namespace cli {
namespace {

// What a call keeps from one track to the next.
struct Session {
    Session(const Request& asked, const Setting& setting)
        : request(asked), files(setting.files), report(asked) {
        app.versionsRoot = setting.versionsRoot;
        app.versionsRequired = setting.versionsRequired;
    }
    const Request& request;
    const os::FileSystem& files;
    Report report;
    Folders folders;
    std::map<std::string, std::string> done;  // the file's key, and the first name of it
    // One state for every track, as the window has one for its whole run: a load refused
    // leaves no write possible, and the image is not made anew for each track.
    AppState app;
    bool wrote = false;        // a track was written, so the store may have grown
    std::int64_t grownBy = 0;  // at most by this: the size of each track written
};

enum class Outcome { Done, Would, Skipped, Failed };

// What a writing command did to one track: its line, and the facts of its JSON object.
struct Result {
    Outcome outcome = Outcome::Failed;
    std::string tally = "failed";      // its part of the summary
    std::string message;               // the words of its line after the track's name
    std::vector<std::string> details;  // the lines under it, in a dry run
    Reason reason = Reason::None;      // why it was skipped or failed
    std::string reasonText;            // the same in words, with what to do about it
    std::string copy;                  // made by --backup, or that a dry run would make
    std::string copyUsed;              // put back by undo
    std::string versionUsed;           // put back by restore
    std::int64_t sizeBefore = -1;
    std::int64_t sizeAfter = -1;
    // The ghost as the command found it, in info's words; empty where none was read.
    std::string ghostState;
    // The record words before and after, as info shows them: "null" without a full block.
    std::string recordsBefore = "null";
    std::string recordsAfter = "null";
};

Result failure(Reason reason, const std::string& text, std::int64_t size = -1) {
    Result result;
    result.reason = reason;
    result.reasonText = text;
    result.sizeBefore = result.sizeAfter = size;
    return result;
}

Result skipped(const std::string& tally, Reason reason, const std::string& text,
               const std::string& message, std::int64_t size) {
    Result result = failure(reason, text, size);
    result.outcome = Outcome::Skipped;
    result.tally = tally;
    result.message = message;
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
    const std::string code = reasonEntry(result.reason).code;
    return "{" + jsonText("track", track) + ", \"outcome\": \"" + outcomeName(result.outcome) +
           "\", \"message\": " + text(result.message) + ", \"reason\": " + text(result.reasonText) +
           ", \"reason_code\": " + text(code) + ", " +
           jsonText("copy", result.copy, !result.copy.empty()) + ", " +
           jsonText("copy_used", result.copyUsed, !result.copyUsed.empty()) +
           ", \"version_used\": " + text(result.versionUsed) +
           ", \"size_before\": " + size(result.sizeBefore) +
           ", \"size_after\": " + size(result.sizeAfter) +
           ", \"ghost_state\": " + text(result.ghostState) +
           ", \"records_before\": " + result.recordsBefore +
           ", \"records_after\": " + result.recordsAfter + "}";
}

// A dry run meets every refusal that the real run meets before it writes, in the same
// words, and says that it wrote nothing; scripts tell it by its outcome.
const char* const DryRunTag = " [dry run: nothing written]";

void present(Session& session, const std::string& track, const Result& result) {
    Report& report = session.report;
    const bool failed = result.outcome == Outcome::Failed;
    if (session.request.json)
        report.object(jsonOf(track, result), failed);
    else if (!result.message.empty())
        report.say(track + ": " + result.message);
    if (!session.request.json)
        for (const std::string& line : result.details) report.say(line);
    if (failed) report.fail(track, result.reasonText + (session.request.dryRun ? DryRunTag : ""));
    report.count(result.tally);
}

// A write cut short that the load or the write of this track mended, told once.
void tellMended(Session& session, const std::string& track) {
    MendedWrite& mended = session.app.mended;
    if (!mended) return;
    const bool cutShort = mended.oldBytesBack || mended.replacedSince;
    std::string text;
    if (cutShort) text = "its last write was cut short (a crash or a kill)";
    if (mended.oldBytesBack) {
        text += "; it holds again what it held before that write";
        if (!mended.keptAs.empty())
            text += "; what it held is kept as a version in " + mended.keptAs;
    }
    if (mended.replacedSince) text += "; another program saved it since, and it stays as saved";
    if (!mended.strayJournal.empty()) {
        if (!text.empty()) text += "; ";
        text +=
            (mended.replacedSince
                 ? "the journal of that write, " + mended.strayJournal + ", was not applied"
                 : "the journal " + mended.strayJournal + " beside it is not of its last write (" +
                       mended.strayWhy + ") and was not applied");
        text += mended.setAsideAs.empty() ? "; it stays where it is"
                                          : "; it is set aside as " + mended.setAsideAs;
    }
    if (mended.leftoverKept) {
        if (!text.empty()) text += "; ";
        text +=
            "a file that an earlier version of tarvik-cli left beside it held other bytes "
            "of it; they are kept as a version in " +
            mended.keptAs;
    }
    session.report.notice(track, text);
    mended = MendedWrite();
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

// What to do about a ghost file that is there but cannot serve, by what stops it.
std::string ghostAdvice(const GhostReading& reading) {
    if (reading.opened) return reasonEntry(Reason::GhostUnusable).advice;
    switch (reading.openProblem) {
        case os::FileProblem::NotRegularFile:
            return "give that name to the ghost file alone";
        case os::FileProblem::NoPermission:
            return reasonEntry(Reason::NoPermissionToRead).advice;
        case os::FileProblem::HeldByAnotherProgram:
            return reasonEntry(Reason::HeldByAnotherProgram).advice;
        default:
            return reasonEntry(Reason::CannotRead).advice;
    }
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

std::string copyNote(const std::string& copy, bool reused) {
    if (copy.empty()) return "";
    return reused ? "; the track as it was is already kept in " + copy
                  : "; the track as it was is kept in " + copy;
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

// Whether there is a track file with bytes in it to keep: an empty one is kept by no copy,
// since putting it back would only empty the track.
bool holdsSomething(const TrackRead& track) {
    return track.opened && !(track.bytes.empty() && track.problem == TrackCause::TooShort);
}

// The copy that --backup keeps of a track before its write, beside the file the game uses.
// A copy that holds exactly what the track holds is not made twice: a run cut short after
// its copy, run again, finds the copy it needs already there.
struct CopyKeeper {
    explicit CopyKeeper(Session& call) : session(call) {}
    Session& session;
    std::string home;  // the file the copies are of: the game's
    CopyPlan plan;     // what the dry run shows
    CopyPlan made;
    bool reused = false;
    Reason reason = Reason::None;
    std::string why;

    TrackProblem keep(const os::GameFile& file, const TrackRead& now) {
        if (!holdsSomething(now)) return TrackProblem();  // nothing to keep: the undo makes it
        if (now.problem == TrackCause::TooLarge || now.problem == TrackCause::CannotRead)
            return refuse(reasonOf(now.problem.cause), describe(now.problem));
        home = file.write;
        plan = planCopy(session.folders, home);
        if (plan.reason != Reason::None) return refuse(plan.reason, plan.why);
        if (session.request.dryRun) return TrackProblem();
        if (plan.number > 1) {
            std::vector<std::uint8_t> newest;
            std::string unread;
            const std::string name = copyName(file.write, plan.number - 1);
            if (readOrSayWhy(name, TrackImageCapacity, newest, unread) && newest == now.bytes) {
                made = {plan.number - 1, name, Reason::None, ""};
                reused = true;
                return TrackProblem();
            }
        }
        const os::WriteResult kept =
            keepCopy(session.folders, file.write, plan, now.bytes, made, session.files);
        if (kept.ok) return TrackProblem();
        made = CopyPlan();
        return refuse(reasonOf(writeCause(kept.problem)), os::describe(kept.problem));
    }

    void unkeep() {
        if (made.name.empty() || reused) return;
        if (session.files.removeName(made.name) == os::FileProblem::None)
            session.folders.copyRemoved(home, made.number);
        made = CopyPlan();
    }

    TrackProblem refuse(Reason why, const std::string& words) {
        reason = why;
        this->why = "no backup copy could be made: " + words;
        TrackProblem problem;
        problem.cause = TrackCause::NotKept;
        return problem;
    }
};

// The request's common parts: a dry run, and the copy that --backup keeps.
WriteRequest baseRequest(Session& session, CopyKeeper& keeper) {
    WriteRequest request;
    request.dryRun = session.request.dryRun;
    request.origin = "tarvik-cli";
    if (session.request.backup) {
        request.keep = [&keeper](const os::GameFile& file, const TrackRead& now) {
            return keeper.keep(file, now);
        };
        request.unkeep = [&keeper] { keeper.unkeep(); };
    }
    return request;
}

// A folder of the store as the player would type it: on Windows without the extended
// form ("\\?\C:\...") that the file layer takes.
std::string plainPath(const std::string& path) {
#ifdef _WIN32
    if (path.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + path.substr(8);
    if (path.rfind("\\\\?\\", 0) == 0) return path.substr(4);
#endif
    return path;
}

// The track's size as the command found it: known also for a file too large to be read.
std::int64_t sizeOf(const TrackRead& read) {
    if (!read.opened || read.problem == TrackCause::CannotRead) return -1;
    if (read.problem == TrackCause::TooLarge) return read.problem.length;
    return static_cast<std::int64_t>(read.bytes.size());
}

// The record words that a reset or a ghost restore writes from the image: those of its
// records block, when the `size` bytes written reach its end.
std::string writtenRecords(const AppState& app, std::int64_t size) {
    if (app.recordsOffset <= 0 || size < std::int64_t{app.recordsOffset} + RecordsBlockSize)
        return "null";
    const auto words = recordWordsAt(app.trackImage.get() + app.recordsOffset);
    std::string list;
    for (const std::uint16_t word : words)
        list += (list.empty() ? "" : ", ") + std::to_string(word);
    return "[" + list + "]";
}

// What a script reads of every outcome besides its words: the record words before and
// after (the same when nothing is, or would be, written) and the ghost the command read.
Result withFacts(Result result, const TrackRead& before, bool writes, const std::string& after,
                 const GhostFacts* ghost) {
    result.recordsBefore = recordsJson(before.bytes);
    result.recordsAfter = writes ? after : result.recordsBefore;
    if (ghost != nullptr) result.ghostState = ghostStateName(ghost->state);
    return result;
}

// A refused write in words: "cannot load the track: ..." for a track that does not load,
// otherwise "not reset: read-only: clear the read-only flag ...".
Result refusal(const WriteOutcome& outcome, const CopyKeeper& keeper, const char* notDone,
               const std::string& store) {
    const TrackProblem& problem = outcome.problem;
    const std::int64_t size = sizeOf(outcome.before);
    if (problem == TrackCause::NotKept)
        return failure(keeper.reason,
                       std::string(notDone) + ": " + advised(keeper.reason, keeper.why), size);
    const Reason reason = reasonOf(problem.cause);
    if (problem == TrackCause::VersionNotKept)
        return failure(reason,
                       std::string(notDone) + ": " +
                           advised(reason, "the track as it is could not be kept as a version" +
                                               (store.empty() ? "" : " in " + plainPath(store)) +
                                               " (" + problem.name + ")"),
                       size);
    if (!outcome.before.loaded() && problem == outcome.before.problem.cause)
        return failure(reason, "cannot load the track: " + advised(reason, describe(problem)),
                       size);
    return failure(reason, std::string(notDone) + ": " + advised(reason, describe(problem)), size);
}

Result reset(Session& session, const TrackOperand& operand) {
    const Request& request = session.request;
    AppState& app = session.app;
    app.trackPath = operand.path;
    CopyKeeper keeper(session);
    WriteRequest write = baseRequest(session, keeper);
    write.action = WriteAction::ResetRecords;
    write.logAction = "reset";
    write.ghostPath = request.noGhost ? NoGhost : session.folders.ghostPathOf(operand.path);
    write.skipWhenSame = true;
    const WriteOutcome outcome = writeTrack(app, write, session.files);
    tellMended(session, operand.path);
    const std::int64_t size = sizeOf(outcome.before);
    const GhostFacts ghost = ghostFactsOf(write.ghostPath, outcome.ghost, app);
    const bool ghostRead = outcome.before.loaded() && !request.noGhost;
    const auto facts = [&](Result result) {
        return withFacts(std::move(result), outcome.before, !outcome.problem,
                         writtenRecords(app, outcome.sizeAfter), ghostRead ? &ghost : nullptr);
    };
    const std::string note = outcome.before.loaded() ? resetGhostNote(request, app, ghost) : "";
    if (outcome.problem == TrackCause::AlreadyReset)
        return facts(skipped("already reset", Reason::AlreadyReset, "already reset",
                             "already reset" + note +
                                 (request.dryRun ? std::string(DryRunTag) : "; nothing written"),
                             size));
    if (outcome.problem) return facts(refusal(outcome, keeper, "not reset", app.versionsRoot));
    if (request.dryRun) {
        Result result = written(request, "reset", "would reset the records" + note + DryRunTag,
                                size, outcome.sizeAfter);
        result.details =
            preview(request, app, outcome.before.bytes, ghost,
                    "the " + std::to_string(RecordsBlockSize) + "-byte records block, reset",
                    outcome.sizeAfter, keeper.plan);
        result.copy = keeper.plan.name;
        return facts(result);
    }
    Result result = written(request, "reset",
                            "records reset" + note + copyNote(keeper.made.name, keeper.reused),
                            size, outcome.sizeAfter);
    result.copy = keeper.made.name;
    return facts(result);
}

Result restore(Session& session, const TrackOperand& operand) {
    const Request& request = session.request;
    AppState& app = session.app;
    app.trackPath = operand.path;
    CopyKeeper keeper(session);
    WriteRequest write = baseRequest(session, keeper);
    write.action = WriteAction::RestoreGhost;
    write.logAction = "ghost";
    write.ghostPath = session.folders.ghostPathOf(operand.path);
    write.ghostMustMatch = !request.force;
    const WriteOutcome outcome = writeTrack(app, write, session.files);
    tellMended(session, operand.path);
    const std::int64_t size = sizeOf(outcome.before);
    const GhostFacts ghost = ghostFactsOf(write.ghostPath, outcome.ghost, app);
    const auto facts = [&](Result result) {
        return withFacts(std::move(result), outcome.before, !outcome.problem,
                         writtenRecords(app, outcome.sizeAfter),
                         outcome.before.loaded() ? &ghost : nullptr);
    };
    if (outcome.problem == TrackCause::NoGhostFile) {
        // A track that has no ghost has nothing to restore: it is passed over, whether it
        // was named, listed or found in a folder, and the line says what would give it one.
        const std::string none = "no ghost file " + write.ghostPath;
        return facts(skipped("skipped (no ghost file)", Reason::NoGhostFile, none,
                             "skipped: " + advised(Reason::NoGhostFile, none), size));
    }
    if (outcome.problem == TrackCause::GhostUnusable)
        return facts(failure(Reason::GhostUnusable,
                             "no ghost restored: no usable ghost file " + write.ghostPath +
                                 unusableGhost(ghost) + ": " + ghostAdvice(outcome.ghost),
                             size));
    if (outcome.problem)
        return facts(refusal(outcome, keeper, "no ghost restored", app.versionsRoot));
    const std::string source =
        app.ghostPath + (ghostMatches(app) ? "" : ", which belongs to another track (--force)");
    if (request.dryRun) {
        Result result = written(request, "restored",
                                "would restore the fast-lap ghost from " + source + DryRunTag, size,
                                outcome.sizeAfter);
        result.details = preview(request, app, outcome.before.bytes, ghost,
                                 "the " + std::to_string(app.ghostSize) +
                                     "-byte ghost block, in place of the records block",
                                 outcome.sizeAfter, keeper.plan);
        result.copy = keeper.plan.name;
        return facts(result);
    }
    Result result = written(
        request, "restored",
        "fast-lap ghost restored from " + source + copyNote(keeper.made.name, keeper.reused), size,
        outcome.sizeAfter);
    result.copy = keeper.made.name;
    return facts(result);
}

// The folder of the versions of the game's file `write`: those of the file it really is,
// as the write keeps them.
TrackVersions versionsOf(const Session& session, const std::string& write) {
    os::FileFacts facts;
    if (session.files.inspect(write, facts) != os::FileProblem::None) return TrackVersions();
    return trackVersions(session.app.versionsRoot, facts.target);
}

const char* const VersionsInsteadOfCopies =
    "only a write made with --backup can be undone; its versions are kept: tarvik-cli "
    "history TRACK lists them, tarvik-cli restore --to VERSION TRACK puts one back";

// Where the copy at `name` really is, in `copy`; empty when that is in the track's folder
// `folder` (as inspect found it), otherwise the file it leads to.
std::string withinFolder(const os::FileSystem& files, const os::FileFacts& folder,
                         const std::string& name, os::FileFacts& copy) {
#ifdef _WIN32
    const char separator = '\\';
#else
    const char separator = '/';
#endif
    if (files.inspect(name, copy) != os::FileProblem::None || !copy.exists ||
        folder.target.empty()) {
        copy.target = name;
        return "";  // the read says why it cannot be read
    }
    std::string home = folder.target;
    if (home.back() != separator) home += separator;
    return os::folderPart(copy.target) == home ? "" : copy.target;
}

// The copy that undo puts back: the newest one that holds something else than the track.
// A copy that holds exactly the track's bytes is an undo cut short after its write, or a
// copy whose write never came: it is passed over, and removed where the undo writes.
struct CopyChooser {
    explicit CopyChooser(Session& call) : session(call) {}
    Session& session;
    CopyPlan used;
    std::vector<std::string> passedOver;  // what each copy passed over was, and what became of it
    std::vector<std::uint8_t> bytes;      // what the copy chosen holds
    Reason reason = Reason::None;
    std::string why;
    std::string advice;  // where the reason's own does not fit the details

    TrackProblem choose(const os::GameFile& file, const TrackRead& now,
                        std::vector<std::uint8_t>& bytes) {
        std::uint32_t highest = 0;
        const os::FileProblem listed = session.folders.highestCopy(file.write, highest);
        if (listed != os::FileProblem::None)
            return refuse(Reason::FolderUnreadable,
                          "its folder cannot be read: " + describeReadProblem(listed));
        // A copy is read only where it is the player's own: in the track's folder, and not
        // through a link that another user put at its name (which may lead to a key or a
        // secret of the player's, to be put into a track others may read).
        os::FileFacts track, folder;
        session.files.inspect(file.write, track);
        const std::string folderName = os::folderPart(file.write);
        session.files.inspect(folderName.empty() ? "." : folderName, folder);
        for (std::uint32_t number : session.folders.copiesOf(file.write, highest)) {
            used = {number, copyName(file.write, number), Reason::None, ""};
            std::string owner;
            if (os::linkOfAnotherUser(used.name, track, owner))
                return refuse(Reason::LinkOfAnotherUser, "the copy " + used.name +
                                                             " is a link that user " + owner +
                                                             " made, not you or the track's owner");
            os::FileFacts copy;
            const std::string within = withinFolder(session.files, folder, used.name, copy);
            if (!within.empty())
                return refuse(Reason::CopyLinkOutside, "the copy " + used.name +
                                                           " is a link that leads out of the "
                                                           "track's folder, to " +
                                                           within);
            std::string unread;
            if (!readOrSayWhy(copy.target, TrackImageCapacity, bytes, unread, &advice))
                return refuse(Reason::CopyUnreadable,
                              "the copy " + used.name + " cannot be put back: " + unread);
            const TrackProblem noTrack = bytes.empty() ? TrackProblem() : notATrack(bytes);
            if (noTrack)
                return refuse(Reason::CopyNotATrack,
                              "the copy " + used.name + " holds no track (" + noTrack.name + ")");
            // An empty copy holds no track: put back, it would only empty the track.
            if (!bytes.empty() && !(now.opened && bytes == now.bytes)) {
                this->bytes = bytes;
                return TrackProblem();
            }
            passedOver.push_back(used.name +
                                 (bytes.empty() ? " was empty" : " held what the track holds"));
            if (!session.request.dryRun &&
                session.files.removeName(used.name) == os::FileProblem::None)
                session.folders.copyRemoved(file.write, number);
        }
        used = CopyPlan();
        return refuse(Reason::NoBackupCopy, "there is no backup copy " + file.write + ".N.bak");
    }

    TrackProblem refuse(Reason why, const std::string& words) {
        reason = why;
        this->why = words;
        TrackProblem problem;
        problem.cause = TrackCause::NotKept;
        return problem;
    }
};

Result undo(Session& session, const TrackOperand& operand) {
    const Request& request = session.request;
    AppState& app = session.app;
    app.trackPath = operand.path;
    CopyKeeper keeper(session);
    CopyChooser chooser(session);
    WriteRequest write = baseRequest(session, keeper);
    write.action = WriteAction::PutBack;
    write.logAction = "undo";
    write.putBack = [&chooser](const os::GameFile& file, const TrackRead& now,
                               std::vector<std::uint8_t>& bytes) {
        return chooser.choose(file, now, bytes);
    };
    os::FileProblem removed = os::FileProblem::None;
    write.after = [&] {
        removed = session.files.removeName(chooser.used.name);
        if (removed == os::FileProblem::None)
            session.folders.copyRemoved(os::gameFile(operand.path, session.files).write,
                                        chooser.used.number);
    };
    const WriteOutcome outcome = writeTrack(app, write, session.files);
    tellMended(session, operand.path);
    const std::int64_t size = sizeOf(outcome.before);
    const auto facts = [&](Result result) {
        return withFacts(std::move(result), outcome.before, !outcome.problem,
                         recordsJson(chooser.bytes), nullptr);
    };
    if (outcome.problem == TrackCause::NotKept && chooser.reason != Reason::None) {
        if (chooser.reason == Reason::NoBackupCopy) {
            // A track without a copy has nothing to undo: it is passed over, whether it was
            // named, listed or found in a folder. Every write of the tool keeps a version,
            // which restore reaches without a copy.
            const std::string none = "no backup copy " + outcome.file.write + ".N.bak";
            const bool versionsKept =
                !listVersions(versionsOf(session, outcome.file.write)).empty();
            return facts(skipped("skipped (no copy)", Reason::NoBackupCopy, none,
                                 "skipped: " + advised(Reason::NoBackupCopy, none,
                                                       versionsKept ? VersionsInsteadOfCopies : ""),
                                 size));
        }
        return facts(failure(chooser.reason,
                             "not undone: " + advised(chooser.reason, chooser.why, chooser.advice),
                             size));
    }
    if (outcome.problem) {
        Result result = refusal(outcome, keeper, "not undone", app.versionsRoot);
        result.sizeBefore = result.sizeAfter = size;
        return facts(result);
    }

    const std::int64_t after = outcome.sizeAfter;
    const std::string put = "put back " + chooser.used.name + " (" + sizeText(after) + ")";
    std::string passed;
    for (const std::string& name : chooser.passedOver)
        passed += "; " + name + (request.dryRun ? ", and would be removed" : ", and is removed");
    const bool trackHeld = holdsSomething(outcome.before);
    const std::string nothingKept =
        request.backup && !trackHeld ? "; there was no track to keep" : "";
    if (request.dryRun) {
        Result result =
            written(request, "undone",
                    "would " + put + " and remove that copy" + passed + DryRunTag, size, after);
        result.details = {"  size: " + (size < 0 ? "no track" : std::to_string(size)) + " -> " +
                          sizeText(after)};
        backupPreview(request, trackHeld ? keeper.plan : CopyPlan(), result.details);
        result.copy = trackHeld ? keeper.plan.name : "";
        result.copyUsed = chooser.used.name;
        return facts(result);
    }
    Result result =
        written(request, "undone",
                put + (removed == os::FileProblem::None ? " and removed that copy" : "") + passed +
                    copyNote(keeper.made.name, keeper.reused) + nothingKept,
                size, after);
    result.copy = keeper.made.name;
    result.copyUsed = chooser.used.name;
    if (removed != os::FileProblem::None) {
        result.outcome = Outcome::Failed;
        result.tally = "failed";
        result.reason = Reason::CopyNotRemoved;
        result.reasonText = advised(
            Reason::CopyNotRemoved,
            "the copy " + chooser.used.name + " cannot be removed (" + os::describe(removed) + ")");
    }
    return facts(result);
}

// The bytes of a track read whole, or none: what a version of it is named by.
std::string hashOf(const TrackRead& read) {
    const bool whole = read.opened && read.problem != TrackCause::TooLarge &&
                       read.problem != TrackCause::CannotRead;
    return whole ? versionHash(read.bytes.data(), read.bytes.size()) : std::string();
}

// The version that --to names among a track's versions (newest first), or why none:
// the start of its name, newest (the newest that differs from the track as it is) or
// first (the first one ever kept, as the store's bounds know it).
struct VersionChoice {
    const Version* version = nullptr;
    Reason reason = Reason::None;
    std::string why;
};

VersionChoice chooseVersion(const std::vector<Version>& versions, const std::string& wanted,
                            const std::string& current) {
    VersionChoice choice;
    const auto none = [&](Reason reason, const std::string& why) {
        choice.reason = reason;
        choice.why = why;
        return choice;
    };
    if (versions.empty()) return none(Reason::NoSuchVersion, "no versions of it are kept");
    if (wanted == "newest") {
        for (const Version& version : versions)
            if (version.hash != current) {
                choice.version = &version;
                return choice;
            }
        return none(Reason::AlreadyHoldsVersion,
                    "it holds its only version " + versions.front().hash + " already");
    }
    if (wanted == "first") {
        choice.version = &versions[firstVersionKept(versions)];
        return choice;
    }
    std::string prefix = wanted;
    for (char& c : prefix) c = c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
    std::vector<const Version*> found;
    for (const Version& version : versions)
        if (version.hash.compare(0, prefix.size(), prefix) == 0) found.push_back(&version);
    if (found.empty()) return none(Reason::NoSuchVersion, "no version of it begins with " + prefix);
    if (found.size() > 1) {
        std::string names;
        for (const Version* version : found) names += (names.empty() ? "" : ", ") + version->hash;
        return none(Reason::AmbiguousVersion, prefix + " begins " + std::to_string(found.size()) +
                                                  " versions (" + names + ")");
    }
    choice.version = found.front();
    return choice;
}

// When a version was kept and what the tool did next, as history's columns say it:
// "kept 2026-12-17 09:30:12, then reset from F5".
std::string keptWhen(const Version& version) {
    if (version.time == 0) return "kept at a time that the store's log does not tell";
    return "kept " + os::localTimeText(version.time) +
           (version.action.empty() ? "" : ", then " + version.action) +
           (version.origin.empty() ? "" : " from " + version.origin);
}

// The version that restore puts back, chosen under the track's lock from its versions as
// they are then, and read whole.
struct VersionChooser {
    VersionChooser(Session& call, const std::string& asked) : session(call), wanted(asked) {}
    Session& session;
    std::string wanted;
    Version used;
    Reason reason = Reason::None;
    std::string why;

    TrackProblem choose(const os::GameFile& file, const TrackRead& now,
                        std::vector<std::uint8_t>& bytes) {
        const TrackVersions versions = versionsOf(session, file.write);
        if (!versions)
            return refuse(Reason::NoSuchVersion,
                          "there is no store of versions: the system tells no folder for it");
        const std::vector<Version> kept = listVersions(versions);
        const std::string current = hashOf(now);
        const VersionChoice choice = chooseVersion(kept, wanted, current);
        if (choice.reason != Reason::None) return refuse(choice.reason, choice.why);
        used = *choice.version;
        if (used.hash == current)
            return refuse(Reason::AlreadyHoldsVersion,
                          "it holds version " + used.hash + " already");
        if (!readVersion(versions, used.hash, bytes))
            return refuse(Reason::VersionUnreadable,
                          "version " + used.hash +
                              " cannot be read, or its bytes are not those its name says");
        const TrackProblem noTrack = notATrack(bytes);
        if (noTrack)
            return refuse(Reason::VersionNotATrack,
                          "version " + used.hash + " holds no track (" + noTrack.name + ")");
        return TrackProblem();
    }

    TrackProblem refuse(Reason why, const std::string& words) {
        reason = why;
        this->why = words;
        TrackProblem problem;
        problem.cause = TrackCause::NotKept;
        return problem;
    }
};

// "4123 5210 6000 6000 6000 6000 6000", or "-" for bytes without a full records block.
std::string recordWordsOf(const std::vector<std::uint8_t>& bytes) {
    std::array<std::uint16_t, RecordWordCount> words{};
    return recordsIn(bytes, words) ? wordList(words) : "-";
}

Result restoreVersion(Session& session, const TrackOperand& operand) {
    const Request& request = session.request;
    AppState& app = session.app;
    app.trackPath = operand.path;
    CopyKeeper keeper(session);
    VersionChooser chooser(session, request.to);
    WriteRequest write = baseRequest(session, keeper);
    write.action = WriteAction::PutBack;
    write.logAction = "restore";
    std::vector<std::uint8_t> putBack;
    write.putBack = [&](const os::GameFile& file, const TrackRead& now,
                        std::vector<std::uint8_t>& bytes) {
        const TrackProblem problem = chooser.choose(file, now, bytes);
        if (!problem) putBack = bytes;
        return problem;
    };
    const WriteOutcome outcome = writeTrack(app, write, session.files);
    tellMended(session, operand.path);
    const std::int64_t size = sizeOf(outcome.before);
    const auto facts = [&](Result result) {
        return withFacts(std::move(result), outcome.before, !outcome.problem, recordsJson(putBack),
                         nullptr);
    };
    if (outcome.problem == TrackCause::NotKept && chooser.reason != Reason::None) {
        if (chooser.reason == Reason::AlreadyHoldsVersion)
            return facts(skipped("already held", chooser.reason, chooser.why,
                                 chooser.why + (request.dryRun ? DryRunTag : "; nothing written"),
                                 size));
        // A track without that version has nothing to put back: it is passed over, whether
        // it was named, listed or found in a folder.
        if (chooser.reason == Reason::NoSuchVersion)
            return facts(skipped("skipped (no such version)", chooser.reason, chooser.why,
                                 "skipped: " + advised(chooser.reason, chooser.why), size));
        return facts(
            failure(chooser.reason, "not restored: " + advised(chooser.reason, chooser.why), size));
    }
    if (outcome.problem) {
        Result result = refusal(outcome, keeper, "not restored", app.versionsRoot);
        result.sizeBefore = result.sizeAfter = size;
        return facts(result);
    }
    const std::int64_t after = outcome.sizeAfter;
    const std::string put = "version " + chooser.used.hash + " (" + keptWhen(chooser.used) + ", " +
                            sizeText(after) + ")";
    Result result;
    if (request.dryRun) {
        result = written(request, "put back", "would put back " + put + DryRunTag, size, after);
        result.details = {
            "  records before: " +
                (outcome.before.opened ? recordWordsOf(outcome.before.bytes) : std::string("-")),
            "  records after: " + recordWordsOf(putBack),
            "  size: " + (size < 0 ? "no track" : std::to_string(size)) + " -> " + sizeText(after),
        };
    } else {
        result = written(request, "put back",
                         "put back " + put +
                             (outcome.versionKept.empty()
                                  ? std::string()
                                  : "; the track as it was is version " + outcome.versionKept),
                         size, after);
    }
    result.versionUsed = chooser.used.hash;
    return facts(result);
}

// What makes two names one file for a call: the file the game reads at the name (its
// VirtualStore copy where Windows keeps one, whatever name leads to it), or while there
// is none, the name it would be made under. Empty when the name cannot be looked at.
std::string fileKey(const std::string& track) {
    os::FileFacts facts;
    if (os::systemFiles().inspect(os::gameFile(track).read, facts) != os::FileProblem::None)
        return "";
    if (!facts.exists) return "name " + facts.target;
    return "file " + std::to_string(facts.id.device) + " " + std::to_string(facts.id.number);
}

using TrackCommand = Result (*)(Session&, const TrackOperand&);

// Does one track, only once per call whatever names lead to the file: a link and what it
// leads to, two hard links, a track named twice. A write replaces the file, so it is known
// by its new self as well. The write holds the track's lock from its read to its last step.
Result doOnce(Session& session, TrackCommand command, const TrackOperand& operand) {
    const std::string& track = operand.path;
    const std::string before = fileKey(track);
    const auto seen = session.done.find(before);
    if (!before.empty() && seen != session.done.end())
        return skipped("named twice", Reason::SameFile, "the same file as " + seen->second,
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
int eachTrack(const Request& request, const Setting& setting,
              const std::vector<std::string>& tallies, Each each) {
    Session session(request, setting);
    const TrackList list = tracksOf(request, session.folders);
    // The form of the report follows what was asked, not how many tracks a folder held.
    const bool several = list.tracks.size() > 1 || list.folderGiven || list.listGiven;
    each(session, list, several);
    const int status = session.report.finish(several, tallies, list.tracks.size());
    // The store's bounds are kept once the tracks are done and their locks let go: in the
    // time of no write, as the window keeps them at its start.
    const std::int64_t now = os::secondsNow();
    if (session.wrote && !session.report.stopping() &&
        pruneDue(session.app.versionsRoot, now, session.grownBy))
        pruneVersions(session.app.versionsRoot, StoreLimits(), now, session.files);
    return status;
}

// Whether the user asked the run to stop (Ctrl-C, a request to end it); the run then ends
// after the track in hand, says how far it got, and its exit status tells the signal.
bool stopAsked(Session& session) {
    if (!os::stopRequested()) return false;
    const int signal = os::stopSignal();
    session.report.stopAfterTrack("interrupted", signal > 0 ? 128 + signal : ExitFailed);
    return true;
}

// The words that a failure of a named track gets when no file has its name: which file it
// likely means.
std::string hintFor(const TrackOperand& track) {
    return track.viaFolder || track.reason != Reason::None ? "" : missingTrackHint(track.path);
}

int runWrites(const Request& request, const Setting& setting, TrackCommand command,
              const std::vector<std::string>& tallies) {
    return eachTrack(request, setting, tallies, [&](Session& session, const TrackList& list, bool) {
        for (const TrackOperand& track : list.tracks) {
            if (stopAsked(session)) return;
            Result result =
                track.reason == Reason::None
                    ? doOnce(session, command, track)
                    : failure(track.reason, advised(track.reason, track.problem, track.advice));
            // A wait for another run that the user broke off left the track untouched; it
            // is one of the tracks not done.
            if (result.reason == Reason::Interrupted && stopAsked(session)) return;
            if (result.outcome == Outcome::Failed) result.reasonText += hintFor(track);
            if (result.outcome == Outcome::Done) {
                session.wrote = true;
                session.grownBy += std::max<std::int64_t>(result.sizeBefore, 0);
            }
            present(session, track.path, result);
            session.report.flush();
            if (stopAsked(session) || session.report.stopping()) return;
        }
    });
}

void info(Session& session, const TrackOperand& operand, bool table, const TableLayout& layout) {
    Report& report = session.report;
    const std::string& track = operand.path;
    std::string why = operand.reason == Reason::None
                          ? ""
                          : advised(operand.reason, operand.problem, operand.advice);
    AppState& app = session.app;
    std::vector<std::uint8_t> bytes;
    GhostReading reading;
    const std::string ghostPath = why.empty() ? session.folders.ghostPathOf(track) : NoGhost;
    if (why.empty()) {
        app.trackPath = track;
        app.ghostPath = ghostPath;
        loadTrack(app, &bytes, &reading, session.files);
        tellMended(session, track);
        if (!trackLoaded(app))
            why = "cannot load the track: " +
                  advised(reasonOf(app.loadProblem.cause), describe(app.loadProblem)) +
                  hintFor(operand);
    }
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

// The versions of one track, newest first, in a table under its name, or one object.
void history(Session& session, const TrackOperand& operand, bool& shownBefore) {
    Report& report = session.report;
    const std::string& track = operand.path;
    const auto fail = [&](const std::string& why) {
        if (session.request.json) report.object(historyJsonFailure(track, why), true);
        report.fail(track, why);
        report.count("failed");
    };
    if (operand.reason != Reason::None)
        return fail(advised(operand.reason, operand.problem, operand.advice));
    const os::GameFile file = os::gameFile(track, session.files);
    const TrackVersions versions = versionsOf(session, file.write);
    std::vector<os::FolderEntry> names;
    const os::FileProblem listed = versions && os::nameTaken(versions.folder)
                                       ? os::listFolder(versions.folder, names)
                                       : os::FileProblem::None;
    if (listed != os::FileProblem::None)
        return fail(advised(Reason::FolderUnreadable,
                            "its versions in " + plainPath(versions.folder) +
                                " cannot be listed: " + describeReadProblem(listed)));
    const std::vector<Version> kept = listVersions(versions);
    TrackRead now;
    readTrackFile(file.read, now);
    const bool gone = !now.opened && now.problem == TrackCause::NotFound;
    if (kept.empty() && gone)
        return fail(advised(Reason::NotFound, "not found") + hintFor(operand));
    const std::string current = hashOf(now);

    // The record words as info shows them, with the ghost file there now.
    AppState& app = session.app;
    const std::string ghostPath = session.folders.ghostPathOf(track);
    const os::GameFile ghostFile = os::gameFile(ghostPath, session.files);
    std::vector<VersionFacts> rows;
    bool holdsOne = false;
    for (const Version& version : kept) {
        VersionFacts row;
        row.version = version;
        TrackRead read;
        readTrackFile(versionPath(versions, version.hash), read);
        row.intact = hashOf(read) == version.hash;
        if (row.intact && read.loaded()) {
            app.trackPath = track;
            app.ghostPath = ghostPath;
            GhostReading ghost;
            applyLoad(app, read, file, ghostFile, &ghost);
            row.isTrack = true;
            row.facts = describeTrack(app, read.bytes, ghostFactsOf(ghostPath, ghost, app));
        }
        holdsOne = holdsOne || version.hash == current;
        rows.push_back(row);
    }
    report.count(kept.empty() ? "no versions" : "shown");
    if (session.request.json) {
        report.object(historyJson(track, kept.empty() ? "" : plainPath(versions.folder),
                                  holdsOne ? current : "", rows));
        return;
    }
    if (shownBefore) report.say("");
    shownBefore = true;
    if (kept.empty()) return report.say(track + ": no versions kept");
    const std::size_t width = versionNameWidth(kept);
    const std::string holds = gone       ? "the track is not there"
                              : holdsOne ? "the track holds " + current.substr(0, width) + " now"
                                         : "the track holds none of them now";
    report.say(track + ": " + std::to_string(kept.size()) +
               (kept.size() == 1 ? " version" : " versions, the newest first") + "; " + holds);
    report.say(historyHeader(width));
    for (const VersionFacts& row : rows) report.say(historyRow(row, width));
}

// A size of the store in words: "35,012 bytes", "255.3 MB".
std::string storeSize(std::int64_t bytes) {
    constexpr double Megabyte = 1024.0 * 1024.0;
    if (bytes < 1024 * 1024) return thousands(static_cast<std::size_t>(bytes)) + " bytes";
    char text[32];
    std::snprintf(text, sizeof text, bytes % (1024 * 1024) == 0 ? "%.0f MB" : "%.1f MB",
                  static_cast<double>(bytes) / Megabyte);
    return text;
}

std::string pruneJson(const std::string& store, const char* outcome, const PruneReport& pruned,
                      const std::string& error) {
    const auto number = [](const char* key, std::int64_t value) {
        return jsonString(key) + ": " + std::to_string(value) + ", ";
    };
    return "{" + jsonText("store", store, !store.empty()) + ", \"outcome\": \"" + outcome + "\", " +
           number("tracks", pruned.tracks) + number("versions", pruned.versions) +
           number("bytes_before", pruned.bytesBefore) +
           number("versions_removed", pruned.versionsRemoved) +
           number("bytes_after", pruned.bytesAfter) +
           number("limit_bytes", StoreLimits().totalBytes) +
           "\"over_limit\": " + (pruned.overLimit ? "true" : "false") +
           ", \"error\": " + (error.empty() ? "null" : jsonString(error)) + "}";
}

// The system's files, and the player's own store of versions, with what an earlier build
// kept elsewhere brought into it.
Setting systemSetting() {
    const std::string root = versionsRoot(os::userStateFolder());
    adoptEarlierVersions(root, versionsRoot(os::earlierStateFolder()), os::systemFiles());
    return {os::systemFiles(), root, true};
}

}  // namespace

int runInfo(const Request& request) { return runInfo(request, systemSetting()); }
int runReset(const Request& request) { return runReset(request, systemSetting()); }
int runRestoreGhost(const Request& request) { return runRestoreGhost(request, systemSetting()); }
int runUndo(const Request& request) { return runUndo(request, systemSetting()); }
int runHistory(const Request& request) { return runHistory(request, systemSetting()); }
int runRestore(const Request& request) { return runRestore(request, systemSetting()); }
int runPrune(const Request& request) { return runPrune(request, systemSetting()); }

int runInfo(const Request& request, const Setting& setting) {
    return eachTrack(
        request, setting, {"shown"}, [&](Session& session, const TrackList& list, bool several) {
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
                if (stopAsked(session)) return;
                info(session, track, table, layout);
                session.report.flush();
                if (stopAsked(session) || session.report.stopping()) return;
            }
        });
}

int runReset(const Request& request, const Setting& setting) {
    return runWrites(request, setting, reset,
                     {"reset", "would be reset", "already reset", "named twice"});
}

int runRestoreGhost(const Request& request, const Setting& setting) {
    return runWrites(request, setting, restore,
                     {"restored", "would be restored", "skipped (no ghost file)", "named twice"});
}

int runUndo(const Request& request, const Setting& setting) {
    return runWrites(request, setting, undo,
                     {"undone", "would be undone", "skipped (no copy)", "named twice"});
}

int runHistory(const Request& request, const Setting& setting) {
    return eachTrack(request, setting, {"shown", "no versions"},
                     [&](Session& session, const TrackList& list, bool) {
                         bool shownBefore = false;
                         for (const TrackOperand& track : list.tracks) {
                             if (stopAsked(session)) return;
                             history(session, track, shownBefore);
                             session.report.flush();
                             if (stopAsked(session) || session.report.stopping()) return;
                         }
                     });
}

int runRestore(const Request& request, const Setting& setting) {
    return runWrites(request, setting, restoreVersion,
                     {"put back", "would be put back", "already held", "skipped (no such version)",
                      "named twice"});
}

int runPrune(const Request& request, const Setting& setting) {
    Report report(request);
    const std::string& root = setting.versionsRoot;
    const std::string store = plainPath(root);
    const auto fail = [&](const std::string& name, const std::string& why) {
        if (request.json) report.object(pruneJson(store, "failed", PruneReport(), why), true);
        report.fail(name, why);
        report.count("failed");
        return report.finish(false, {}, 0);
    };
    if (root.empty())
        return fail("prune", "there is no store of versions: the system tells no folder for it");
    std::vector<os::FolderEntry> names;
    const os::FileProblem listed =
        os::nameTaken(root) ? os::listFolder(root, names) : os::FileProblem::None;
    if (listed != os::FileProblem::None)
        return fail(store, advised(Reason::FolderUnreadable,
                                   "the store cannot be listed: " + describeReadProblem(listed)));
    const PruneReport pruned =
        pruneVersions(root, StoreLimits(), os::secondsNow(), setting.files, request.dryRun);
    report.count(request.dryRun ? "would" : "done");
    if (request.json) {
        report.object(pruneJson(store, request.dryRun ? "would" : "done", pruned, ""));
        return report.finish(false, {}, 0);
    }
    const std::string removing = request.dryRun ? "would remove " : "removed ";
    for (const PrunedVersion& version : pruned.removed)
        report.say(removing + version.path.substr(std::min(version.path.size(), root.size() + 1)) +
                   " (kept " +
                   (version.time != 0 ? os::localTimeText(version.time) : std::string("-")) + ", " +
                   storeSize(version.size) + ")");
    const std::string bound = "its bound of " + storeSize(StoreLimits().totalBytes);
    std::string line = store + ": ";
    if (pruned.versions == 0) {
        line += "no versions kept";
    } else {
        line += std::to_string(pruned.versions) +
                (pruned.versions == 1 ? " version" : " versions") + " of " +
                std::to_string(pruned.tracks) + (pruned.tracks == 1 ? " track" : " tracks") + ", " +
                storeSize(pruned.bytesBefore);
        if (pruned.versionsRemoved > 0)
            line += "; " + removing + std::to_string(pruned.versionsRemoved) + " (" +
                    storeSize(pruned.bytesBefore - pruned.bytesAfter) + "), " +
                    storeSize(pruned.bytesAfter) + " left";
        line += pruned.overLimit ? ": the versions that its rules keep weigh more than " + bound
                                 : ", within " + bound;
    }
    report.say(line + (request.dryRun ? " [dry run: nothing removed]" : ""), true);
    return report.finish(false, {}, 0);
}

}  // namespace cli
