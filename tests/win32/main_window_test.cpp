// The main window as createMainWindow builds it, looked at from inside its own process,
// where a control's font can be asked for: a font handle means nothing in another one.

#include "ui/main_window.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "os/win32_handles.h"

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

// Undo and Versions... are the system menu's last items, below a separator; the window's
// own six buttons stay as they were.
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
    EXPECT_EQ(UndoMenuText, "Undo");
    EXPECT_EQ(VersionsMenuText, "Versions...");
    releaseMainWindow(toolkit);
}

}  // namespace
