#include "ui/commands.h"

#include "app/text_case.h"
#include "game/game_launch.h"
#include "track/track_image.h"
#include "track/track_write.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "ui/status_text.h"
#include "ui/track_versions.h"
#include "ui/versions_dialog.h"

namespace {

const Text WebsiteAddress = TARVIK_WEBSITE_ADDRESS;
const Text CreditLine = TARVIK_CREDIT_LINE;

void trackCommand(AppState& app, os::WindowToolkit& toolkit) {
    app.waitForEvents = true;
    selectTrack(app, toolkit);
    disableRecordActions(toolkit);
    refreshStatus(app, toolkit);
}

void resetCommand(AppState& app, os::WindowToolkit& toolkit) {
    app.waitForEvents = true;
    if (!(app.trackSize > 0 && app.trackPath != NoneMarker)) return;
    const TrackState before = trackState(app);
    resetRecords(app);
    showWhatChanged(app, toolkit, before);
    messageBox("Track Reset", app.lastWriteOk ? "OK" : "Error");
}

void ghostCommand(AppState& app, os::WindowToolkit& toolkit) {
    app.waitForEvents = true;
    if (!(app.trackSize > 0 && app.trackPath != NoneMarker && app.ghostPath != NoneMarker)) return;
    const TrackState before = trackState(app);
    // The button stands for the ghost recorded on this track, as its status says; a ghost
    // that has become another track's since is not written from it.
    writeFromWindow(app, WriteAction::RestoreGhost, true);
    showWhatChanged(app, toolkit, before);
    messageBox("FastLap Reset", app.lastWriteOk ? "OK" : "Error");
}

void helpCommand(AppState& app) {
    app.waitForEvents = true;
    showHelp();
}

ToolFlow startGameCommand(AppState& app) {
    switch (startGame(app)) {
        case Launch::NoTrack:
            messageBox("ERROR", "No Track");
            return ToolFlow::GoOn;
        case Launch::ProgramMissing:
            messageBox("ERROR", "GR not found");
            return ToolFlow::EndTool;
        case Launch::Started:
            break;
    }
    return ToolFlow::GoOn;
}

ToolFlow zipCommand(AppState& app) {
    if (startZipper(app) != Launch::ProgramMissing) return ToolFlow::GoOn;
    messageBox("ERROR", "Zipper not found");
    return ToolFlow::EndTool;
}

const Text UndoTitle = "Undo";
const Text RestoreTitle = "Restore";

// After a version went back, or was refused: the window shows the track as the load after
// it found it, and a write cut short that the write or the load mended is told first.
void showTrackAgain(AppState& app, os::WindowToolkit& toolkit) {
    completeRefusedLoad(app);
    disableRecordActions(toolkit);
    refreshStatus(app, toolkit);
    tellMendedWrite(app);
}

void undoCommand(AppState& app, os::WindowToolkit& toolkit) {
    if (app.trackPath == NoneMarker) {
        messageBox(UndoTitle, "No track is chosen: there is nothing to undo.");
        return;
    }
    const PutBack done = undoLastWrite(app);
    if (done.found) showTrackAgain(app, toolkit);
    messageBox(UndoTitle, undoMessage(filePart(app.trackPath), done));
}

void versionsCommand(AppState& app, os::WindowToolkit& toolkit) {
    if (app.trackPath == NoneMarker) {
        messageBox("Versions", "No track is chosen.");
        return;
    }
    // The records words of the list are told against the ghost file as it is now.
    loadTrack(app);
    showTrackAgain(app, toolkit);
    const Text name = filePart(app.trackPath);
    const std::vector<VersionRow> rows = versionRows(app);
    const int chosen = chooseVersionToRestore(os::windowHandle(toolkit, MainWindow), name, rows);
    if (chosen < 0) return;
    const PutBack done = restoreVersion(app, rows[static_cast<std::size_t>(chosen)].version);
    showTrackAgain(app, toolkit);
    messageBox(RestoreTitle, restoreMessage(name, done));
}

}  // namespace

void onCommandEvent(AppState& app, os::WindowToolkit& toolkit, int commandNumber) {
    switch (commandNumber) {
        case UndoCommand:
            undoCommand(app, toolkit);
            break;
        case VersionsCommand:
            versionsCommand(app, toolkit);
            break;
        default:
            break;
    }
}

ToolFlow onControlEvent(AppState& app, os::WindowToolkit& toolkit, int controlNumber) {
    switch (controlNumber) {
        case TrackButton:
            trackCommand(app, toolkit);
            break;
        case StartGameButton:
            return startGameCommand(app);
        case ResetButton:
            resetCommand(app, toolkit);
            break;
        case GhostButton:
            ghostCommand(app, toolkit);
            break;
        case ZipButton:
            return zipCommand(app);
        case HelpButton:
            helpCommand(app);
            break;
        default:
            break;
    }
    return ToolFlow::GoOn;
}

ToolFlow locateGameAtStartUp(AppState& app) {
    if (locateGame(app, openFileRequester)) return ToolFlow::GoOn;
    messageBox("Error", "No GeneRally.exe !!");
    return ToolFlow::EndTool;
}

void selectTrack(AppState& app, os::WindowToolkit& toolkit) {
    const Text chosen =
        lowerCase(openFileRequester("Select Track", app.gamePath + "Tracks\\", "trk|*.trk", 0));
    if (chosen.size() < 2) {
        app.trackPath = NoneMarker;
        app.ghostPath = NoneMarker;
    } else {
        app.trackPath = chosen;
        app.ghostPath = deriveGhostPath(app.trackPath);
        loadTrack(app);
        completeRefusedLoad(app);
    }
    os::setControlText(toolkit, TrackLabel, trackLabelText(app.trackPath));
    tellMendedWrite(app);
}

void showHelp() { messageBox("Help", helpText(WebsiteAddress, CreditLine)); }

TrackState trackState(const AppState& app) {
    return {trackLoaded(app), ghostFound(app), ghostShownMatching(app), app.trackFingerprint};
}

void showWhatChanged(AppState& app, os::WindowToolkit& toolkit, const TrackState& before) {
    completeRefusedLoad(app);
    if (!(trackState(app) == before)) {
        disableRecordActions(toolkit);
        refreshStatus(app, toolkit);
    }
    tellMendedWrite(app);
}

void tellMendedWrite(AppState& app) {
    if (!app.mended) return;
    const MendedWrite& mended = app.mended;
    const Text name = filePart(app.trackPath);
    Text text = name + ":";
    if (mended.oldBytesBack || mended.replacedSince)
        text += " the last write of this track was cut short (a crash or a power cut).";
    if (mended.oldBytesBack) {
        text += LineBreak + "The track holds again what it held before that write.";
        if (!mended.keptAs.empty())
            text += " What it held is kept as a version in " + mended.keptAs + ".";
    }
    if (mended.replacedSince)
        text += LineBreak + "Another program has saved the track since; it stays as saved.";
    if (!mended.strayJournal.empty()) {
        text += (text == name + ":" ? Text(" ") : LineBreak) +
                (mended.replacedSince
                     ? "The journal of that write, " + mended.strayJournal + ", was not applied"
                     : "The journal " + mended.strayJournal +
                           " beside the track is not of its last write (" + mended.strayWhy +
                           ") and was not applied");
        text += mended.setAsideAs.empty() ? "; it stays where it is."
                                          : "; it is set aside as " + mended.setAsideAs + ".";
    }
    if (mended.leftoverKept)
        text += (text == name + ":" ? Text(" a") : LineBreak + "A") +
                " file that an earlier version of this tool left beside the track held "
                "other bytes of it." +
                LineBreak + "They are kept as a version in " + mended.keptAs + ".";
    app.mended = MendedWrite();
    messageBox(MainWindowTitle, text);
}
