#include "ui/track_versions.h"

#include <algorithm>
#include <string>

#include "os/game_file.h"
#include "os/user_folders.h"
#include "track/ghost_file.h"
#include "track/records_held.h"
#include "track/track_image.h"
#include "track/track_write.h"

namespace {

// The store's folder of the track at trackPath: that of the file the game uses, by where
// it really is, as the write finds it.
TrackVersions versionsOf(const AppState& app, const os::FileSystem& files) {
    if (app.trackPath == NoneMarker) return TrackVersions();
    os::FileFacts facts;
    if (files.inspect(os::gameFile(app.trackPath, files).write, facts) != os::FileProblem::None)
        return TrackVersions();
    return trackVersions(app.versionsRoot, facts.target);
}

// The first two words of the ghost that the last load read, which a reset keeps.
bool loadedGhostWords(const AppState& app, GhostWords& words) {
    if (!trackLoaded(app) || !ghostFound(app) || app.ghostSize < 4 ||
        static_cast<std::int64_t>(app.recordsOffset) + 4 > TrackImageCapacity)
        return false;
    const auto all = recordWordsAt(app.trackImage.get() + app.recordsOffset);
    words = {all[0], all[1]};
    return true;
}

struct ActionWords {
    const char* action;
    const char* noun;
};
const ActionWords Actions[] = {
    {"reset", "reset"},     {"ghost", "ghost restore"}, {"undo", "undo"},
    {"restore", "restore"}, {"recovered", "recovery"},
};

Text nounOf(const Text& action) {
    for (const ActionWords& words : Actions)
        if (action == words.action) return words.noun;
    return action;
}

// "its reset (F5)"; "its last write" where the log no longer tells which it was.
Text whatItWas(const PutBack& done) {
    if (done.action.empty()) return "its last write";
    return "its " + nounOf(done.action) + (done.origin.empty() ? "" : " (" + done.origin + ")");
}

void loadAgain(AppState& app, const os::FileSystem& files) {
    // The write read no ghost; the load reads the track's own, as choosing the track does.
    const MendedWrite mended = app.mended;
    app.ghostPath = app.trackPath == NoneMarker ? NoneMarker : deriveGhostPath(app.trackPath);
    loadTrack(app, nullptr, nullptr, files);
    if (!app.mended) app.mended = mended;
}

bool wholeRead(const TrackRead& read) {
    return read.opened && read.problem != TrackCause::TooLarge &&
           read.problem != TrackCause::CannotRead;
}

// The write, and what the track held at its moment, under the track's lock. `toolWrote`:
// what the tool's writes left in the track (the one undone, and the newest), which the
// track holds unless another program (the game) has saved it since.
PutBack putBack(AppState& app, PutBack done, const std::string& hash, const char* action,
                const std::vector<std::string>& toolWrote, const os::FileSystem& files) {
    const WriteOutcome outcome = putBackVersion(app, hash, action, "window", false, files);
    done.problem = outcome.problem;
    if (!outcome.problem && wholeRead(outcome.before)) {
        const std::string held =
            versionHash(outcome.before.bytes.data(), outcome.before.bytes.size());
        done.alreadyHeld = held == hash;
        done.keptChanged = !done.alreadyHeld && !toolWrote.empty() &&
                           std::find(toolWrote.begin(), toolWrote.end(), held) == toolWrote.end();
    }
    loadAgain(app, files);
    return done;
}

Text problemText(const Text& trackName, const PutBack& done) {
    return trackName + " was not put back: " + describe(done.problem) + "." + LineBreak +
           "The track is as it was.";
}

}  // namespace

std::vector<VersionRow> versionRows(const AppState& app, const os::FileSystem& files) {
    std::vector<VersionRow> rows;
    const TrackVersions versions = versionsOf(app, files);
    GhostWords ghost{};
    const bool withGhost = loadedGhostWords(app, ghost);
    for (const Version& version : listVersions(versions)) {
        VersionRow row;
        row.version = version;
        row.time = version.time > 0 ? os::localTimeText(version.time) : "-";
        row.what = version.action.empty() ? "-" : whatWasDone(version.action, version.origin);
        row.size = std::to_string(version.size);
        std::vector<std::uint8_t> bytes;
        row.records = os::readWholeFile(versionPath(versions, version.hash), bytes).whole
                          ? recordsWords(recordsHeld(bytes.data(), bytes.size(),
                                                     withGhost ? &ghost : nullptr))
                          : "cannot be read";
        rows.push_back(row);
    }
    return rows;
}

PutBack undoLastWrite(AppState& app, const os::FileSystem& files) {
    PutBack done;
    const TrackVersions versions = versionsOf(app, files);
    // The version the track holds now is not the one to go back to; the write looks at
    // the track again under the lock.
    std::vector<std::uint8_t> held;
    const bool read =
        os::readWholeFile(os::gameFile(app.trackPath, files).read, held, TrackImageCapacity).whole;
    const UndoChoice choice =
        chooseUndo(versions, read ? versionHash(held.data(), held.size()) : std::string());
    if (!choice.found) return done;
    done.found = true;
    done.time = choice.write.time;
    done.action = choice.write.action;
    done.origin = choice.write.origin;
    // A write whose result needed no keeping (a ghost restore after a reset) may follow the
    // one undone; the track then holds what that one wrote, which is no change of the game's.
    std::vector<std::string> toolWrote;
    LogEntry newest;
    if (!choice.write.after.empty()) toolWrote.push_back(choice.write.after);
    if (lastLogEntry(versions, newest) && !newest.after.empty()) toolWrote.push_back(newest.after);
    return putBack(app, done, choice.write.before, "undo", toolWrote, files);
}

PutBack restoreVersion(AppState& app, const Version& version, const os::FileSystem& files) {
    PutBack done;
    done.found = true;
    done.time = version.time;
    done.action = version.action;
    done.origin = version.origin;
    return putBack(app, done, version.hash, "restore", {}, files);
}

Text whatWasDone(const Text& action, const Text& origin) {
    Text noun = nounOf(action);
    if (!noun.empty() && noun[0] >= 'a' && noun[0] <= 'z')
        noun[0] = static_cast<char>(noun[0] - 32);
    return origin.empty() ? noun : noun + " (" + origin + ")";
}

Text undoMessage(const Text& trackName, const PutBack& done) {
    if (!done.found)
        return "There is nothing to undo: no version of " + trackName +
               " was kept before a write of this tool.";
    if (done.problem) return problemText(trackName, done);
    const Text version = "before " + whatItWas(done) + " at " + os::localTimeText(done.time);
    if (done.alreadyHeld) return trackName + " already holds the version from " + version + ".";
    Text text = "Put back " + trackName + " as it was " + version + ".";
    if (done.keptChanged)
        text += LineBreak +
                "What the track held since then (new records the game saved) is kept as a "
                "version too.";
    return text + LineBreak + "Ctrl+Z again takes this back.";
}

Text restoreMessage(const Text& trackName, const PutBack& done) {
    if (done.problem) return problemText(trackName, done);
    const Text version = done.time > 0
                             ? "at " + os::localTimeText(done.time) +
                                   (done.action.empty() ? "" : ", before " + whatItWas(done))
                             : "in the version chosen";
    if (done.alreadyHeld) return trackName + " already holds the version " + version + ".";
    return "Put back " + trackName + " as it was " + version + "." + LineBreak +
           "What it held until now is kept as a version: Ctrl+Z takes this back.";
}
