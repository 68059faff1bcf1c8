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

}  // namespace
