#pragma once

// The window layer: windows, fonts, images and controls addressed by numbers of the
// program's own choosing, and the window events. Win32 only (window_toolkit_win32.cpp).
// Handles are kept as plain pointers here so that the callers need not see <windows.h>.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "os/owned.h"

namespace os {

// Event codes that waitEvent and pollEvent return besides a message's own code.
constexpr int NoEvent = 0;           // pollEvent only: nothing was waiting
constexpr int CloseEvent = 16;       // the user asked to close a window
constexpr int ControlEvent = 13100;  // a control was clicked; see Event::controlNumber
constexpr int CommandEvent = 13101;  // a menu item or key of the program's; Event::commandNumber

struct Event {
    int code = NoEvent;
    int controlNumber = 0;
    int commandNumber = 0;
};

// Closers of the handles the toolkit creates, for their owners below; plain pointers so
// that the callers need not see <windows.h>.
void destroyToolkitWindow(void* window);
void deleteGdiObject(void* object);
void destroyAcceleratorTable(void* table);

// Waits until a message may be there; false when the system could not wait.
bool waitForMessages();

using WindowHandle = Owned<ClosedBy<void*, destroyToolkitWindow>>;
using GdiObject = Owned<ClosedBy<void*, deleteGdiObject>>;
using AcceleratorTable = Owned<ClosedBy<void*, destroyAcceleratorTable>>;

// A key that gives a command event while its window is active.
struct CommandKey {
    int virtualKey = 0;
    bool withControl = false;
    int commandNumber = 0;
};

struct ToolkitWindow {
    WindowHandle window;
    bool focusKeys = false;  // Tab and Shift+Tab
    std::vector<CommandKey> commandKeys;
    std::vector<int> menuCommands;  // the items added to its system menu
    AcceleratorTable keys;          // all of them, as the system translates them
};

struct ToolkitControl {
    void* window = nullptr;  // a child, destroyed with its parent
    int parentNumber = 0;
    std::size_t creationIndex = 0;
    bool isImageView = false;
};

// Everything the toolkit holds. One instance, owned by the entry point; its window
// procedure finds it through the window's user data. The windows are declared last so
// that they are destroyed before the fonts and images that their controls use.
struct WindowToolkit {
    WindowToolkit() = default;
    WindowToolkit(const WindowToolkit&) = delete;
    WindowToolkit& operator=(const WindowToolkit&) = delete;

    std::map<int, GdiObject> fonts;
    std::map<int, GdiObject> images;
    std::map<int, ToolkitControl> controls;
    std::deque<Event> pending;  // events produced by dispatched messages, oldest first
    int controlParent = -1;     // the window that new controls go into
    std::size_t controlsCreated = 0;
    std::function<bool()> wait = waitForMessages;  // a test may make it fail
    std::map<int, ToolkitWindow> windows;
};

// Window styles are the system's own bits.
using WindowStyle = std::uint32_t;

// Fonts. The height is the character height for `points` on the display.
bool loadFont(WindowToolkit& toolkit, int number, const std::string& face, int points);
void freeFont(WindowToolkit& toolkit, int number);

// Opens a top-level window whose client area is `clientWidth` x `clientHeight`, with its
// outer top-left corner at (x, y), shows it, and makes it the parent of new controls.
bool openWindow(WindowToolkit& toolkit, int number, int x, int y, int clientWidth, int clientHeight,
                const std::string& title, WindowStyle style);
void closeWindow(WindowToolkit& toolkit, int number);

// Gives a window the Tab and Shift+Tab keys, which move the focus through its enabled
// tab-stop controls in creation order.
void addFocusKeys(WindowToolkit& toolkit, int windowNumber);

// Gives a window a key, with Ctrl when `withControl`, that gives a command event while the
// window is active (never while another program's window is).
void addCommandKey(WindowToolkit& toolkit, int windowNumber, int virtualKey, bool withControl,
                   int commandNumber);

// Adds an item to a window's system menu, below a separator that comes before the first;
// choosing it gives a command event. The system keeps the low four bits of a system
// command for itself, so `commandNumber` is a multiple of 16 from 16 to 0xEFF0.
bool addSystemMenuItem(WindowToolkit& toolkit, int windowNumber, int commandNumber,
                       const std::string& text);

// Controls; each gets the system's default GUI font. A text reports nothing, a button
// and an image view report a control event per click.
bool createText(WindowToolkit& toolkit, int number, int x, int y, int width, int height,
                const std::string& text);
bool createButton(WindowToolkit& toolkit, int number, int x, int y, int width, int height,
                  const std::string& text);
bool createImageView(WindowToolkit& toolkit, int number, int x, int y, int width, int height);

// A missing font gives the control the system font.
void setControlFont(WindowToolkit& toolkit, int controlNumber, int fontNumber);
void setControlText(WindowToolkit& toolkit, int controlNumber, const std::string& text);
std::string controlText(const WindowToolkit& toolkit, int controlNumber);
void enableControl(WindowToolkit& toolkit, int controlNumber, bool enabled);

// Decodes a whole BMP file held in memory into a 32-bit bitmap for the display.
bool decodeImage(WindowToolkit& toolkit, int number, const std::uint8_t* bmpFile, std::size_t size);
void freeImage(WindowToolkit& toolkit, int number);
// The view takes the image's size and shows it at its top-left corner.
void setViewImage(WindowToolkit& toolkit, int controlNumber, int imageNumber);

// The system handle of a window or control, for tests and the dialogs; null when the
// number does not exist.
void* windowHandle(const WindowToolkit& toolkit, int number);
void* controlHandle(const WindowToolkit& toolkit, int controlNumber);

// Take at most one message and dispatch it; return the first event waiting or produced,
// else the message's own code. waitEvent waits for a message, or returns NoEvent after a
// short pause when the system cannot wait; pollEvent returns NoEvent when none is waiting. A
// message sent from another thread or program is handled while they look, and the event it produced
// is returned at once.
Event waitEvent(WindowToolkit& toolkit);
Event pollEvent(WindowToolkit& toolkit);

}  // namespace os
