#include "ui/commands.h"

#include "app/text_case.h"
#include "game/game_launch.h"
#include "track/track_image.h"
#include "track/track_write.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "ui/status_text.h"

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

}  // namespace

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
    }
    os::setControlText(toolkit, TrackLabel, trackLabelText(app.trackPath));
    tellMendedWrite(app);
}

void showHelp() { messageBox("Help", helpText(WebsiteAddress, CreditLine)); }

TrackState trackState(const AppState& app) {
    return {trackLoaded(app), ghostFound(app), ghostMatches(app), app.trackFingerprint};
}

void showWhatChanged(AppState& app, os::WindowToolkit& toolkit, const TrackState& before) {
    if (!(trackState(app) == before)) {
        disableRecordActions(toolkit);
        refreshStatus(app, toolkit);
    }
    tellMendedWrite(app);
}

void tellMendedWrite(AppState& app) {
    if (!app.mended) return;
    const Text name = filePart(app.trackPath);
    Text text = name + ": the last write of this track was cut short (a crash or a power cut).";
    if (app.mended.oldBytesBack)
        text += LineBreak + "The track holds again what it held before that write.";
    if (app.mended.leftoverKept)
        text = name +
               ": a file that an earlier version of this tool left beside the track held "
               "other bytes of it." +
               LineBreak + "They are kept as a version in " + app.mended.keptAs + ".";
    if (app.mended.replacedSince)
        text += LineBreak + "Another program has saved the track since; it stays as saved." +
                (app.mended.keptAs.empty()
                     ? Text()
                     : " What it held before is kept in " + app.mended.keptAs + ".");
    app.mended = MendedWrite();
    messageBox(MainWindowTitle, text);
}
