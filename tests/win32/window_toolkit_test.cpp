#include "os/window_toolkit.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "assets/logo_bitmap.h"
#include "os/win32_handles.h"

namespace {

constexpr int TestWindow = 0;
constexpr int Picture = 100;
constexpr int Label = 10;
constexpr int View = 50;
constexpr int FirstButton = 20;
constexpr int ButtonCount = 6;
constexpr int MessagesAtMost = 1000;  // a bound on draining the queue, not a timing
constexpr int WakeUpAfterMs = 5000;   // so that a wait that misses its event fails, not hangs

// One window for the whole suite: under Wine without a window manager, taking a shown
// window down waits for a manager that never answers. A control number created again
// replaces the control, so each test starts from the controls it makes itself.
struct WindowToolkitTest : ::testing::Test {
    static os::WindowToolkit* shared;
    os::WindowToolkit& toolkit = *shared;

    static void SetUpTestSuite() {
        shared = new os::WindowToolkit;
        os::openWindow(*shared, TestWindow, 10, 10, 550, 350, "toolkit test",
                       WS_CAPTION | WS_SYSMENU);
    }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(window(), nullptr);
        os::freeImage(toolkit, Picture);
        drain();
    }

    HWND window() const { return static_cast<HWND>(os::windowHandle(toolkit, TestWindow)); }
    HWND control(int number) const { return static_cast<HWND>(os::controlHandle(toolkit, number)); }

    // Takes every waiting message and keeps the events they produced.
    std::vector<os::Event> drain() {
        std::vector<os::Event> events;
        for (int i = 0; i < MessagesAtMost; ++i) {
            const os::Event event = os::pollEvent(toolkit);
            if (event.code == os::NoEvent) break;
            if (event.code == os::ControlEvent || event.code == os::CloseEvent ||
                event.code == os::CommandEvent)
                events.push_back(event);
        }
        return events;
    }

    void createButtons() {
        for (int i = 0; i < ButtonCount; ++i)
            ASSERT_TRUE(os::createButton(toolkit, FirstButton + i, 10 + 90 * i, 300, 80, 30, "b"));
    }

    // Presses Tab with the given modifier keys held, as this thread sees the keyboard.
    void pressTab(std::initializer_list<int> heldKeys) { pressKey(VK_TAB, heldKeys); }

    // Presses a key with the given modifier keys held, as this thread sees the keyboard.
    void pressKey(int key, std::initializer_list<int> heldKeys) {
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        BYTE pressed[256];
        std::memcpy(pressed, keys, sizeof keys);
        for (int key : heldKeys) pressed[key] = 0x80;
        SetKeyboardState(pressed);
        const HWND target = GetFocus() ? GetFocus() : window();
        PostMessageA(target, WM_KEYDOWN, static_cast<WPARAM>(key), 1);
        // Ctrl+Tab and Alt+Tab are not translated, and leave a character message behind.
        keyEvents = drain();
        SetKeyboardState(keys);
    }
    std::vector<os::Event> keyEvents;  // what the last key press gave

    int focusedNumber() const {
        const HWND focus = GetFocus();
        return focus && GetParent(focus) == window() ? GetDlgCtrlID(focus) : -1;
    }
};

os::WindowToolkit* WindowToolkitTest::shared = nullptr;

bool sameEvents(const std::vector<os::Event>& a, const std::vector<os::Event>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].code != b[i].code || a[i].controlNumber != b[i].controlNumber ||
            a[i].commandNumber != b[i].commandNumber)
            return false;
    return true;
}

TEST_F(WindowToolkitTest, ClientAreaHasTheAskedSizeWithTheFrameAtTheCorner) {
    RECT client;
    GetClientRect(window(), &client);
    EXPECT_EQ(client.right, 550);
    EXPECT_EQ(client.bottom, 350);
    RECT outer;
    GetWindowRect(window(), &outer);
    EXPECT_EQ(outer.left, 10);
    EXPECT_EQ(outer.top, 10);
    EXPECT_TRUE(IsWindowVisible(window()));
}

TEST_F(WindowToolkitTest, CloseRequestIsAnEventAndTheWindowStays) {
    drain();
    PostMessageA(window(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(sameEvents(drain(), {{os::CloseEvent, 0}}));
    EXPECT_TRUE(IsWindow(window()));
    EXPECT_TRUE(IsWindowVisible(window()));
}

TEST_F(WindowToolkitTest, ButtonsAndTheImageViewReportClicksButTextsDoNot) {
    ASSERT_TRUE(os::createText(toolkit, Label, 10, 10, 100, 20, "label"));
    ASSERT_TRUE(os::createImageView(toolkit, View, 10, 40, 100, 100));
    createButtons();
    drain();

    SendMessageA(control(FirstButton + 2), BM_CLICK, 0, 0);
    for (int number : {Label, View}) {
        SendMessageA(control(number), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        SendMessageA(control(number), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    }
    EXPECT_TRUE(
        sameEvents(drain(), {{os::ControlEvent, FirstButton + 2}, {os::ControlEvent, View}}));
}

TEST_F(WindowToolkitTest, EventsWaitingAreReturnedBeforeAnyNewMessage) {
    createButtons();
    drain();
    SendMessageA(control(FirstButton), BM_CLICK, 0, 0);
    PostMessageA(window(), WM_CLOSE, 0, 0);
    const os::Event first = os::pollEvent(toolkit);
    EXPECT_EQ(first.code, os::ControlEvent);
    EXPECT_EQ(first.controlNumber, FirstButton);
    EXPECT_TRUE(sameEvents(drain(), {{os::CloseEvent, 0}}));
    EXPECT_EQ(os::pollEvent(toolkit).code, os::NoEvent);
}

// Another program's SendMessage is handled inside the wait, not by a message taken from
// the queue: the event it produced must come back then, not with the next posted message.
TEST_F(WindowToolkitTest, WaitReturnsTheEventOfASentMessageAtOnce) {
    createButtons();
    drain();
    struct Case {
        const char* what;
        HWND target;
        UINT message;
        os::Event expected;
    };
    const Case cases[] = {
        {"WM_CLOSE", window(), WM_CLOSE, {os::CloseEvent, 0}},
        {"BM_CLICK", control(FirstButton + 5), BM_CLICK, {os::ControlEvent, FirstButton + 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<bool> returned{false};
        std::atomic<bool> wokenUp{false};
        std::thread sender([&] {
            DWORD_PTR result = 0;
            SendMessageTimeoutA(c.target, c.message, 0, 0, SMTO_NORMAL, WakeUpAfterMs, &result);
            for (int waited = 0; waited < WakeUpAfterMs && !returned; waited += 10) Sleep(10);
            if (!returned) {
                wokenUp = true;
                PostMessageA(window(), WM_NULL, 0, 0);
            }
        });
        const os::Event event = os::waitEvent(toolkit);
        returned = true;
        sender.join();
        EXPECT_FALSE(wokenUp) << "the wait went on after the sent message had made its event";
        EXPECT_TRUE(sameEvents({event}, {c.expected}));
        drain();
    }
}

// A wait that the system cannot make ends as "no event" rather than being tried again at
// once, which would spin. Were it tried again, the second try posts a close to show it.
TEST_F(WindowToolkitTest, AWaitThatFailsEndsWithNoEvent) {
    int waits = 0;
    toolkit.wait = [this, &waits] {
        if (++waits > 1) PostMessageA(window(), WM_CLOSE, 0, 0);
        return waits > 1;
    };
    const os::Event event = os::waitEvent(toolkit);
    toolkit.wait = os::waitForMessages;
    EXPECT_EQ(event.code, os::NoEvent);
    EXPECT_EQ(waits, 1);
    drain();
}

TEST_F(WindowToolkitTest, OperationsOnNumbersThatDoNotExistDoNothing) {
    ASSERT_TRUE(os::createText(toolkit, Label, 10, 10, 100, 20, "label"));
    ASSERT_TRUE(os::createButton(toolkit, FirstButton, 10, 40, 80, 30, "button"));
    ASSERT_TRUE(os::createImageView(toolkit, View, 10, 80, 30, 40));

    os::setControlText(toolkit, 99, "x");
    os::enableControl(toolkit, 99, false);
    os::setControlFont(toolkit, 99, 1);
    os::setViewImage(toolkit, 99, Picture);
    os::setViewImage(toolkit, View, 999);
    os::setViewImage(toolkit, FirstButton, Picture);
    os::closeWindow(toolkit, 7);
    os::freeFont(toolkit, 5);
    os::freeImage(toolkit, 5);

    EXPECT_EQ(os::controlText(toolkit, Label), "label");
    EXPECT_EQ(os::controlText(toolkit, 99), "");
    EXPECT_TRUE(IsWindowEnabled(control(FirstButton)));
    RECT view;
    GetClientRect(control(View), &view);
    EXPECT_EQ(view.right, 30);
    EXPECT_EQ(view.bottom, 40);
    EXPECT_EQ(SendMessageA(control(View), STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
}

TEST_F(WindowToolkitTest, ControlsGetTheDefaultGuiFontAndAMissingFontGivesTheSystemFont) {
    ASSERT_TRUE(os::createText(toolkit, Label, 10, 10, 100, 20, "label"));
    ASSERT_TRUE(os::createButton(toolkit, FirstButton, 10, 40, 80, 30, "button"));
    const auto fontOf = [&](int number) {
        return reinterpret_cast<HGDIOBJ>(SendMessageA(control(number), WM_GETFONT, 0, 0));
    };
    EXPECT_EQ(fontOf(Label), GetStockObject(DEFAULT_GUI_FONT));
    EXPECT_EQ(fontOf(FirstButton), GetStockObject(DEFAULT_GUI_FONT));

    ASSERT_TRUE(os::loadFont(toolkit, 1, "Lucida Console", 12));
    os::setControlFont(toolkit, Label, 1);
    EXPECT_EQ(fontOf(Label), toolkit.fonts.at(1).get());
    LOGFONTA font{};
    ASSERT_NE(GetObjectA(fontOf(Label), sizeof font, &font), 0);
    const int pixelsPerInch = GetDeviceCaps(os::windowDc(nullptr).get().dc, LOGPIXELSY);
    EXPECT_EQ(font.lfHeight, -(12 * pixelsPerInch + 36) / 72);
    EXPECT_EQ(font.lfWeight, 400);
    EXPECT_STREQ(font.lfFaceName, "Lucida Console");

    os::setControlFont(toolkit, FirstButton, 2);
    EXPECT_EQ(fontOf(FirstButton), nullptr);
}

std::uint32_t littleEndian(const std::uint8_t* p, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

TEST_F(WindowToolkitTest, LogoDecodesToA32BitPictureWithTheColoursOfTheFile) {
    ASSERT_TRUE(os::decodeImage(toolkit, Picture, LogoBitmap, LogoBitmapSize));
    DIBSECTION section{};
    ASSERT_EQ(GetObjectA(toolkit.images.at(Picture).get(), sizeof section, &section),
              static_cast<int>(sizeof section));
    ASSERT_EQ(section.dsBm.bmWidth, 300);
    ASSERT_EQ(section.dsBm.bmHeight, 209);
    ASSERT_EQ(section.dsBm.bmBitsPixel, 32);
    ASSERT_NE(section.dsBm.bmBits, nullptr);

    const std::uint8_t* palette = LogoBitmap + 14 + 40;
    const std::uint8_t* rows = LogoBitmap + littleEndian(LogoBitmap + 10, 4);
    const auto* decoded = static_cast<const std::uint8_t*>(section.dsBm.bmBits);
    int differing = 0;
    for (int row = 0; row < 209; ++row) {
        for (int x = 0; x < 300; ++x) {
            const std::uint8_t pair = rows[row * 152 + x / 2];
            const int index = x % 2 == 0 ? pair >> 4 : pair & 0x0F;
            const std::uint8_t* pixel = decoded + row * section.dsBm.bmWidthBytes + 4 * x;
            if (std::memcmp(pixel, palette + 4 * index, 3) != 0) ++differing;
        }
    }
    EXPECT_EQ(differing, 0);
}

struct Damage {
    const char* what;
    std::size_t offset;
    int width;
    std::uint32_t value;
};

const Damage damages[] = {
    {"not BM", 0, 2, 'B' | 'X' << 8},
    {"pixels past the end", 10, 4, 31886},
    {"core header", 14, 4, 12},
    {"header past the end", 14, 4, 40000},
    {"zero width", 18, 4, 0},
    {"zero height", 22, 4, 0},
    {"taller than the file", 22, 4, 210},
    {"two planes", 26, 2, 2},
    {"3 bits per pixel", 28, 2, 3},
    {"run-length encoded", 30, 4, 2},
    {"17 colours for 4 bits", 46, 4, 17},
};

TEST_F(WindowToolkitTest, DamagedBmpIsRefused) {
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        std::vector<std::uint8_t> file(LogoBitmap, LogoBitmap + LogoBitmapSize);
        for (int i = 0; i < damage.width; ++i)
            file[damage.offset + i] = static_cast<std::uint8_t>(damage.value >> (8 * i));
        EXPECT_FALSE(os::decodeImage(toolkit, Picture, file.data(), file.size()));
        EXPECT_EQ(toolkit.images.count(Picture), 0u);
    }
    EXPECT_FALSE(os::decodeImage(toolkit, Picture, LogoBitmap, LogoBitmapSize - 1));
    EXPECT_FALSE(os::decodeImage(toolkit, Picture, LogoBitmap, 53));
    EXPECT_FALSE(os::decodeImage(toolkit, Picture, nullptr, LogoBitmapSize));
}

TEST_F(WindowToolkitTest, ImageViewTakesThePictureSizeAndKeepsItsPlace) {
    ASSERT_TRUE(os::createImageView(toolkit, View, 10, 20, 30, 40));
    ASSERT_TRUE(os::decodeImage(toolkit, Picture, LogoBitmap, LogoBitmapSize));
    os::setViewImage(toolkit, View, Picture);
    RECT place;
    GetWindowRect(control(View), &place);
    MapWindowPoints(nullptr, window(), reinterpret_cast<POINT*>(&place), 2);
    EXPECT_EQ(place.left, 10);
    EXPECT_EQ(place.top, 20);
    EXPECT_EQ(place.right - place.left, 300);
    EXPECT_EQ(place.bottom - place.top, 209);

    os::freeImage(toolkit, Picture);
    EXPECT_EQ(SendMessageA(control(View), STM_GETIMAGE, IMAGE_BITMAP, 0), 0)
        << "a freed picture is not drawn any more";
}

TEST_F(WindowToolkitTest, TabMovesThroughEnabledButtonsInCreationOrder) {
    ASSERT_TRUE(os::createText(toolkit, Label, 10, 10, 100, 20, "label"));
    createButtons();
    os::addFocusKeys(toolkit, TestWindow);
    os::enableControl(toolkit, FirstButton + 2, false);
    os::enableControl(toolkit, FirstButton + 3, false);
    SetForegroundWindow(window());
    SetActiveWindow(window());
    drain();
    ASSERT_EQ(GetActiveWindow(), window());
    SetFocus(window());

    struct Step {
        std::initializer_list<int> held;
        int focused;
    };
    const Step steps[] = {
        {{}, 20},         {{}, 21},         {{}, 24},         {{}, 25},           {{}, 20},
        {{VK_SHIFT}, 25}, {{VK_SHIFT}, 24}, {{VK_SHIFT}, 21}, {{VK_CONTROL}, 21}, {{VK_MENU}, 21},
    };
    for (const Step& step : steps) {
        pressTab(step.held);
        EXPECT_EQ(focusedNumber(), step.focused);
    }

    SetFocus(window());
    pressTab({VK_SHIFT});
    EXPECT_EQ(focusedNumber(), 25) << "with no control focused, Shift+Tab goes to the last";
}

TEST_F(WindowToolkitTest, CommandKeysAndSystemMenuItemsGiveCommandEvents) {
    constexpr int Undo = 0x100;
    constexpr int Versions = 0x110;
    createButtons();
    os::addFocusKeys(toolkit, TestWindow);
    os::addCommandKey(toolkit, TestWindow, 'Z', true, Undo);
    ASSERT_TRUE(os::addSystemMenuItem(toolkit, TestWindow, Undo, "Undo"));
    ASSERT_TRUE(os::addSystemMenuItem(toolkit, TestWindow, Versions, "Versions..."));
    const HMENU menu = GetSystemMenu(window(), FALSE);
    const int count = GetMenuItemCount(menu);
    ASSERT_GE(count, 3);
    EXPECT_EQ(GetMenuState(menu, static_cast<UINT>(count - 3), MF_BYPOSITION) & MF_SEPARATOR,
              static_cast<UINT>(MF_SEPARATOR));
    EXPECT_EQ(GetMenuItemID(menu, count - 2), static_cast<UINT>(Undo));
    EXPECT_EQ(GetMenuItemID(menu, count - 1), static_cast<UINT>(Versions));
    SetForegroundWindow(window());
    SetActiveWindow(window());
    drain();
    ASSERT_EQ(GetActiveWindow(), window());
    SetFocus(control(FirstButton));

    // The key comes as the menu item that has its command.
    struct Press {
        std::initializer_list<int> held;
        std::vector<os::Event> events;
    };
    const Press presses[] = {
        {{VK_CONTROL}, {{os::CommandEvent, 0, Undo}}},
        {{}, {}},
        {{VK_CONTROL, VK_SHIFT}, {}},
        {{VK_MENU}, {}},
    };
    for (const Press& press : presses) {
        pressKey('Z', press.held);
        EXPECT_TRUE(sameEvents(keyEvents, press.events)) << press.held.size();
    }
    pressTab({});
    EXPECT_EQ(focusedNumber(), FirstButton + 1) << "Tab goes on moving the focus";

    // The system keeps the low four bits of a system command for itself.
    PostMessageA(window(), WM_SYSCOMMAND, Versions | 3, 0);
    PostMessageA(window(), WM_SYSCOMMAND, 0x120, 0);
    EXPECT_TRUE(sameEvents(drain(), {{os::CommandEvent, 0, Versions}}));
}

}  // namespace
