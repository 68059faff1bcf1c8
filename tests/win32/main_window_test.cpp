// The main window as createMainWindow builds it, looked at from inside its own process,
// where a control's font can be asked for: a font handle means nothing in another one.

#include "ui/main_window.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "../unit/fixtures.h"
#include "os/win32_handles.h"
#include "track/fingerprint.h"
#include "track/track_image.h"
#include "track/track_write.h"
#include "ui/commands.h"

namespace {

TEST(MainWindowTest, TrackLabelShowsTheLabelFontAndEveryOtherControlTheDefaultGuiFont) {
    AppState app;
    app.trackPath = "c:\\gr\\tracks\\monza.trk";
    os::WindowToolkit toolkit;
    ASSERT_TRUE(createMainWindow(app, toolkit));
    const int pixelsPerInch = GetDeviceCaps(os::windowDc(nullptr).get().dc, LOGPIXELSY);

    const int controls[] = {TrackLabel,       TrackButton,     StartGameButton, ResetButton,
                            GhostButton,      ZipButton,       HelpButton,      LogoView,
                            ResetStatusLabel, GhostStatusLabel};
    for (const int number : controls) {
        SCOPED_TRACE(number);
        const auto control = static_cast<HWND>(os::controlHandle(toolkit, number));
        ASSERT_NE(control, nullptr);
        const auto font = reinterpret_cast<HGDIOBJ>(SendMessageA(control, WM_GETFONT, 0, 0));
        LOGFONTA logFont{};
        ASSERT_EQ(GetObjectA(font, sizeof logFont, &logFont), static_cast<int>(sizeof logFont));
        if (number == TrackLabel) {
            EXPECT_NE(font, GetStockObject(DEFAULT_GUI_FONT));
            EXPECT_STREQ(logFont.lfFaceName, "Lucida Console");
            // 12 points, rounded to the nearest pixel: -16 at 96 pixels per inch.
            EXPECT_EQ(logFont.lfHeight, -(12 * pixelsPerInch + 36) / 72);
            EXPECT_EQ(logFont.lfWeight, 400);
        } else {
            EXPECT_EQ(font, GetStockObject(DEFAULT_GUI_FONT));
        }
    }
    releaseMainWindow(toolkit);
}

// Undo, with its key, and Versions... are the system menu's last items, below a separator;
// the window's own six buttons stay as they were.
TEST(MainWindowTest, TheSystemMenuEndsWithUndoAndVersions) {
    AppState app;
    app.trackPath = "c:\\gr\\tracks\\monza.trk";
    os::WindowToolkit toolkit;
    ASSERT_TRUE(createMainWindow(app, toolkit));
    const auto window = static_cast<HWND>(os::windowHandle(toolkit, MainWindow));
    const HMENU menu = GetSystemMenu(window, FALSE);
    const int count = GetMenuItemCount(menu);
    ASSERT_GE(count, 3);
    EXPECT_NE(GetMenuState(menu, static_cast<UINT>(count - 3), MF_BYPOSITION) & MF_SEPARATOR, 0u);
    struct Item {
        int position;
        int command;
        const Text& text;
    };
    const Item items[] = {{count - 2, UndoCommand, UndoMenuText},
                          {count - 1, VersionsCommand, VersionsMenuText}};
    for (const Item& item : items) {
        char text[64] = {};
        GetMenuStringA(menu, static_cast<UINT>(item.position), text, sizeof text, MF_BYPOSITION);
        EXPECT_EQ(Text(text), item.text);
        EXPECT_EQ(GetMenuItemID(menu, item.position), static_cast<UINT>(item.command));
        EXPECT_EQ(GetMenuState(menu, static_cast<UINT>(item.position), MF_BYPOSITION) &
                      (MF_GRAYED | MF_DISABLED),
                  0u);
    }
    EXPECT_EQ(UndoMenuText, "Undo\tCtrl+Z");
    EXPECT_EQ(VersionsMenuText, "Versions...");
    releaseMainWindow(toolkit);
}

// The ghost's status and FL_Ghost as the window shows them: the text and whether enabled.
struct GhostShown {
    Text text;
    bool enabled;
    bool operator==(const GhostShown& other) const {
        return text == other.text && enabled == other.enabled;
    }
};

GhostShown ghostShown(const os::WindowToolkit& toolkit) {
    char text[64] = {};
    GetWindowTextA(static_cast<HWND>(os::controlHandle(toolkit, GhostStatusLabel)), text,
                   sizeof text);
    const auto button = static_cast<HWND>(os::controlHandle(toolkit, GhostButton));
    return {text, IsWindowEnabled(button) != FALSE};
}

void PrintTo(const GhostShown& shown, std::ostream* out) {
    *out << '"' << shown.text << "\" " << (shown.enabled ? "enabled" : "disabled");
}

const GhostShown NoGhost = {"no FL-Ghost", false};
const GhostShown OtherTrack = {"wrong track!", false};
const GhostShown Matching = {"ok", true};

constexpr std::int32_t Offset = 300;

Bytes goodTrack() { return makeTrack(Offset, Offset + RecordsBlockSize + 40, 3); }
Bytes ghostOf(const Bytes& track, std::int32_t offset) {
    return makeGhost(computeFingerprint(track.data(), static_cast<std::size_t>(offset)), "\r\n",
                     makeBlock(RecordsBlockSize, 4000));
}

// A file that cannot be a track is never written, but its ghost is looked for as any load
// looks for it: the status says whether one is there, and none is recorded on such a file
// but the empty one, whose bytes before a records block are none at all. Bytes that the
// file does not hold (a track loaded before) never make a ghost match it.
TEST(MainWindowStatus, AfterALoadOfAFileThatIsNoTrackTheGhostIsToldAsItIs) {
    const Bytes good = goodTrack();
    Bytes outside = makeTrack(Offset, Offset + 10);
    outside[4] = 0xFF;  // a records offset far past the file's end
    const Bytes ofNoBytes = makeGhost(computeFingerprint(nullptr, 0), "\r\n", makeBlock(50, 7));
    const Bytes ofGood = ghostOf(good, Offset);
    struct Case {
        const char* name;
        std::optional<Bytes> track;  // none: no such file (a name typed into the requester)
        std::optional<Bytes> ghost;
        bool afterGoodTrack;  // a track with its ghost was loaded before
        GhostShown shown;
    };
    const Case cases[] = {
        {"empty, no ghost", Bytes(), std::nullopt, false, NoGhost},
        {"empty, ghost of no bytes", Bytes(), ofNoBytes, false, Matching},
        {"empty after a good track, a ghost of no bytes", Bytes(), ofNoBytes, true, Matching},
        {"empty after a good track, that track's ghost", Bytes(), ofGood, true, OtherTrack},
        {"7 bytes, no ghost", makeTrack(0, 7), std::nullopt, true, NoGhost},
        {"7 bytes, a ghost", makeTrack(0, 7), ofNoBytes, false, OtherTrack},
        {"records offset outside, no ghost", outside, std::nullopt, false, NoGhost},
        {"records offset outside, a ghost", outside, ofGood, true, OtherTrack},
        {"over 1,000,000 bytes, no ghost", makeTrack(Offset, TrackImageCapacity + 1), std::nullopt,
         false, NoGhost},
        {"not there, at the first load", std::nullopt, std::nullopt, false, Matching},
        {"not there, after a good track", std::nullopt, std::nullopt, true, OtherTrack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        AppState app;
        os::WindowToolkit toolkit;
        ASSERT_TRUE(createMainWindow(app, toolkit));
        if (c.afterGoodTrack) {
            writeFile(dir.file("good.trk"), good);
            writeFile(dir.file("good.flg"), ofGood);
            app.trackPath = dir.file("good.trk");
            app.ghostPath = deriveGhostPath(app.trackPath);
            loadTrack(app);
            completeRefusedLoad(app);
            ASSERT_TRUE(ghostMatches(app));
        }
        app.trackPath = dir.file("chosen.trk");
        app.ghostPath = deriveGhostPath(app.trackPath);
        if (c.track) writeFile(app.trackPath, *c.track);
        if (c.ghost) writeFile(app.ghostPath, *c.ghost);
        loadTrack(app);
        completeRefusedLoad(app);
        disableRecordActions(toolkit);
        refreshStatus(app, toolkit);
        EXPECT_EQ(ghostShown(toolkit), c.shown);
        EXPECT_FALSE(trackLoaded(app));

        // Whatever the status offers, nothing is written.
        const Bytes before = c.track ? *c.track : Bytes();
        for (const WriteAction action :
             {WriteAction::ResetRecords, WriteAction::RestoreGhost, WriteAction::GhostOrReset}) {
            const TrackState state = trackState(app);
            writeFromWindow(app, action, action == WriteAction::RestoreGhost);
            EXPECT_FALSE(app.lastWriteOk);
            showWhatChanged(app, toolkit, state);
            EXPECT_EQ(ghostShown(toolkit), c.shown) << "after a refused write";
        }
        EXPECT_EQ(fileExistsOnDisk(app.trackPath), c.track.has_value());
        if (c.track) {
            EXPECT_EQ(readFile(app.trackPath), before);
        }
        releaseMainWindow(toolkit);
    }
}

// A write that can read nothing of the track (another program holds it without sharing it,
// or it was deleted) learns nothing about it: the window shows what the load found, and the
// next write, once the track is there again, writes it.
TEST(MainWindowStatus, AWriteThatCannotReadTheTrackLeavesTheStatusAsItWas) {
    const Bytes track = goodTrack();
    struct Case {
        const char* name;
        bool withGhost;
        bool deleted;  // otherwise held open by another program without sharing
        WriteAction action;
        GhostShown shown;
    };
    const Case cases[] = {
        {"held, Reset, its ghost", true, false, WriteAction::ResetRecords, Matching},
        {"held, FL_Ghost, its ghost", true, false, WriteAction::RestoreGhost, Matching},
        {"held, F5, its ghost", true, false, WriteAction::GhostOrReset, Matching},
        {"held, F5, no ghost", false, false, WriteAction::GhostOrReset, NoGhost},
        {"held, Reset, no ghost", false, false, WriteAction::ResetRecords, NoGhost},
        {"deleted, Reset, its ghost", true, true, WriteAction::ResetRecords, Matching},
        {"deleted, F5, no ghost", false, true, WriteAction::GhostOrReset, NoGhost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        AppState app;
        app.trackPath = dir.file("monza.trk");
        app.ghostPath = deriveGhostPath(app.trackPath);
        writeFile(app.trackPath, track);
        if (c.withGhost) writeFile(app.ghostPath, ghostOf(track, Offset));
        os::WindowToolkit toolkit;
        ASSERT_TRUE(createMainWindow(app, toolkit));
        loadTrack(app);
        completeRefusedLoad(app);
        disableRecordActions(toolkit);
        refreshStatus(app, toolkit);
        ASSERT_EQ(ghostShown(toolkit), c.shown);
        {
            os::KernelHandle holder(
                c.deleted ? INVALID_HANDLE_VALUE
                          : CreateFileA(app.trackPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            if (c.deleted) {
                ASSERT_TRUE(DeleteFileA(app.trackPath.c_str()));
            }
            const TrackState before = trackState(app);
            writeFromWindow(app, c.action, c.action == WriteAction::RestoreGhost);
            EXPECT_FALSE(app.lastWriteOk);
            showWhatChanged(app, toolkit, before);
            EXPECT_EQ(ghostShown(toolkit), c.shown);
            EXPECT_TRUE(trackState(app) == before);
        }
        if (c.deleted) writeFile(app.trackPath, track);
        writeFromWindow(app, c.action, c.action == WriteAction::RestoreGhost);
        EXPECT_TRUE(app.lastWriteOk) << describe(app.lastWriteProblem);
        EXPECT_NE(readFile(app.trackPath), track) << "the next write went through";
        releaseMainWindow(toolkit);
    }
}

}  // namespace
