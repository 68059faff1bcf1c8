#include <windows.h>
// commctrl.h needs the types of windows.h first.
#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "os/byte_order.h"
#include "os/win32_handles.h"
#include "os/window_toolkit.h"

namespace os {
namespace {

constexpr char WindowClassName[] = "TarvikToolkitWindow";
constexpr WORD FocusNextCommand = 0xF101;
constexpr WORD FocusPreviousCommand = 0xF102;
constexpr UINT_PTR ImageViewSubclassId = 1;
constexpr std::size_t BmpFileHeaderSize = 14;
constexpr std::uint32_t BmpInfoHeaderSize = 40;
// As long as a pass of the main loop that polls: a wait that cannot be made is not
// retried at once, which would spin.
constexpr DWORD FailedWaitPauseMs = 30;

HWND hwndOf(void* h) { return static_cast<HWND>(h); }

HINSTANCE programInstance() { return GetModuleHandleA(nullptr); }

WindowToolkit* toolkitOf(HWND window) {
    return reinterpret_cast<WindowToolkit*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

const ToolkitControl* findControl(const WindowToolkit& toolkit, int number) {
    const auto found = toolkit.controls.find(number);
    return found == toolkit.controls.end() ? nullptr : &found->second;
}

int windowNumberOf(const WindowToolkit& toolkit, HWND window) {
    for (const auto& [number, entry] : toolkit.windows)
        if (entry.window.get() == window) return number;
    return -1;
}

bool isFocusCandidate(HWND control) {
    return IsWindowEnabled(control) && IsWindowVisible(control) &&
           (GetWindowLongA(control, GWL_STYLE) & WS_TABSTOP) != 0;
}

// Tab order is creation order; the focused control may itself be no candidate (a button
// disabled while it had the focus keeps it), so the search starts from its place.
void moveFocus(const WindowToolkit& toolkit, HWND window, bool forward) {
    const int windowNumber = windowNumberOf(toolkit, window);
    std::vector<const ToolkitControl*> children;
    for (const auto& entry : toolkit.controls)
        if (entry.second.parentNumber == windowNumber) children.push_back(&entry.second);
    std::sort(children.begin(), children.end(),
              [](const auto* a, const auto* b) { return a->creationIndex < b->creationIndex; });

    const HWND focus = GetFocus();
    const auto focused = std::find_if(children.begin(), children.end(),
                                      [focus](const auto* c) { return c->window == focus; });
    std::vector<HWND> before;
    std::vector<HWND> after;
    for (auto it = children.begin(); it != children.end(); ++it) {
        const HWND child = hwndOf((*it)->window);
        if (!isFocusCandidate(child) || it == focused) continue;
        (focused != children.end() && it < focused ? before : after).push_back(child);
    }
    if (focused == children.end()) {
        // Nothing of ours has the focus: Tab starts at the first, Shift+Tab at the last.
        if (!after.empty()) SetFocus(forward ? after.front() : after.back());
        return;
    }
    HWND target = nullptr;
    if (forward) {
        target = !after.empty() ? after.front() : !before.empty() ? before.front() : nullptr;
    } else {
        target = !before.empty() ? before.back() : !after.empty() ? after.back() : nullptr;
    }
    if (target) SetFocus(target);
}

void reportClick(WindowToolkit& toolkit, WPARAM wParam, LPARAM lParam) {
    const int number = LOWORD(wParam);
    const ToolkitControl* control = findControl(toolkit, number);
    if (!control || control->window != reinterpret_cast<void*>(lParam)) return;
    const WORD notification = HIWORD(wParam);
    // Both codes are 0; a double click on a notifying static sends STN_DBLCLK for its
    // second click, which is a click all the same.
    const bool clicked = control->isImageView
                             ? notification == STN_CLICKED || notification == STN_DBLCLK
                             : notification == BN_CLICKED;
    if (clicked) toolkit.pending.push_back({ControlEvent, number, 0});
}

const ToolkitWindow* findWindow(const WindowToolkit& toolkit, HWND window) {
    for (const auto& entry : toolkit.windows)
        if (entry.second.window.get() == window) return &entry.second;
    return nullptr;
}

// A command of the window's own keys or system menu items becomes an event.
bool reportCommand(WindowToolkit& toolkit, HWND window, int command, bool fromMenu) {
    const ToolkitWindow* entry = findWindow(toolkit, window);
    if (!entry) return false;
    const bool known = fromMenu ? std::find(entry->menuCommands.begin(), entry->menuCommands.end(),
                                            command) != entry->menuCommands.end()
                                : std::any_of(entry->commandKeys.begin(), entry->commandKeys.end(),
                                              [command](const CommandKey& key) {
                                                  return key.commandNumber == command;
                                              });
    if (known) toolkit.pending.push_back({CommandEvent, 0, command});
    return known;
}

// The system translates one table of keys per window: the focus keys and the command keys.
void rebuildKeys(ToolkitWindow& entry) {
    std::vector<ACCEL> keys;
    if (entry.focusKeys) {
        keys.push_back({FVIRTKEY, VK_TAB, FocusNextCommand});
        keys.push_back({FVIRTKEY | FSHIFT, VK_TAB, FocusPreviousCommand});
    }
    for (const CommandKey& key : entry.commandKeys)
        keys.push_back({static_cast<BYTE>(FVIRTKEY | (key.withControl ? FCONTROL : 0)),
                        static_cast<WORD>(key.virtualKey), static_cast<WORD>(key.commandNumber)});
    entry.keys.reset(keys.empty()
                         ? nullptr
                         : CreateAcceleratorTableA(keys.data(), static_cast<int>(keys.size())));
}

LRESULT CALLBACK toolkitWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    WindowToolkit* toolkit = toolkitOf(window);
    if (toolkit) {
        switch (message) {
            case WM_CLOSE:
                // The window stays until the program closes it.
                toolkit->pending.push_back({CloseEvent, 0});
                return 0;
            case WM_COMMAND:
                if (lParam == 0 && HIWORD(wParam) == 1) {
                    if (LOWORD(wParam) == FocusNextCommand) moveFocus(*toolkit, window, true);
                    if (LOWORD(wParam) == FocusPreviousCommand) moveFocus(*toolkit, window, false);
                    reportCommand(*toolkit, window, LOWORD(wParam), false);
                } else if (lParam != 0) {
                    reportClick(*toolkit, wParam, lParam);
                }
                return 0;
            case WM_SYSCOMMAND:
                // A key whose command is also a menu item's comes as the menu item.
                if (reportCommand(*toolkit, window, static_cast<int>(wParam & 0xFFF0), true))
                    return 0;
                break;
            case WM_NCDESTROY:
                SetWindowLongPtrA(window, GWLP_USERDATA, 0);
                break;
        }
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

bool registerWindowClass() {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = toolkitWindowProc;
    windowClass.hInstance = programInstance();
    windowClass.hIcon = LoadIconA(programInstance(), MAKEINTRESOURCEA(1));
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = WindowClassName;
    return RegisterClassExA(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HBITMAP viewBitmap(HWND view) {
    return reinterpret_cast<HBITMAP>(GetWindowLongPtrA(view, GWLP_USERDATA));
}

bool bitmapSize(HBITMAP bitmap, SIZE& size) {
    BITMAP info{};
    if (!bitmap || GetObjectA(bitmap, sizeof info, &info) == 0) return false;
    size = {info.bmWidth, info.bmHeight};
    return true;
}

void paintImageView(HWND view) {
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(view, &paint);
    const HBITMAP bitmap = viewBitmap(view);
    SIZE size{};
    const bool hasPicture = bitmapSize(bitmap, size);
    RECT client;
    GetClientRect(view, &client);
    // Only what the picture leaves uncovered gets the window's ground, so it never flickers.
    const int saved = SaveDC(dc);
    if (hasPicture) ExcludeClipRect(dc, 0, 0, size.cx, size.cy);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    RestoreDC(dc, saved);
    if (hasPicture)
        DrawStateA(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(bitmap), 0, 0, 0, 0, 0,
                   DST_BITMAP | DSS_NORMAL);
    EndPaint(view, &paint);
}

// The view draws its picture itself: a Static without SS_BITMAP would not take one, and
// SS_BITMAP would stretch or centre it.
LRESULT CALLBACK imageViewProc(HWND view, UINT message, WPARAM wParam, LPARAM lParam,
                               UINT_PTR subclassId, DWORD_PTR) {
    switch (message) {
        case WM_PAINT:
            paintImageView(view);
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case STM_GETIMAGE:
            return wParam == IMAGE_BITMAP ? reinterpret_cast<LRESULT>(viewBitmap(view)) : 0;
        case STM_SETIMAGE: {
            if (wParam != IMAGE_BITMAP) return 0;
            const HBITMAP previous = viewBitmap(view);
            const HBITMAP bitmap = reinterpret_cast<HBITMAP>(lParam);
            SetWindowLongPtrA(view, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(bitmap));
            SIZE size{};
            if (bitmapSize(bitmap, size))
                SetWindowPos(view, nullptr, 0, 0, size.cx, size.cy,
                             SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            InvalidateRect(view, nullptr, TRUE);
            return reinterpret_cast<LRESULT>(previous);
        }
        case WM_NCDESTROY:
            RemoveWindowSubclass(view, imageViewProc, subclassId);
            break;
    }
    return DefSubclassProc(view, message, wParam, lParam);
}

bool createControl(WindowToolkit& toolkit, int number, const char* className, DWORD style, int x,
                   int y, int width, int height, const std::string& text, bool isImageView) {
    const auto parent = toolkit.windows.find(toolkit.controlParent);
    if (parent == toolkit.windows.end()) return false;
    const HWND control = CreateWindowExA(
        0, className, text.c_str(), style, x, y, width, height, hwndOf(parent->second.window.get()),
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(number)), programInstance(), nullptr);
    if (!control) return false;
    if (isImageView) SetWindowSubclass(control, imageViewProc, ImageViewSubclassId, 0);
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)),
                 TRUE);

    if (const ToolkitControl* old = findControl(toolkit, number))
        DestroyWindow(hwndOf(old->window));
    toolkit.controls[number] =
        ToolkitControl{control, toolkit.controlParent, toolkit.controlsCreated++, isImageView};
    return true;
}

// Views showing an image that goes away forget it rather than draw a deleted bitmap.
void forgetImageInViews(WindowToolkit& toolkit, void* image) {
    for (const auto& entry : toolkit.controls) {
        const HWND view = hwndOf(entry.second.window);
        if (entry.second.isImageView && viewBitmap(view) == image) {
            SetWindowLongPtrA(view, GWLP_USERDATA, 0);
            InvalidateRect(view, nullptr, TRUE);
        }
    }
}

// Where the parts of an uncompressed BMP file lie, after checking that they lie inside it.
struct BmpLayout {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::size_t infoBytes = 0;  // information header and palette
    std::size_t pixelOffset = 0;
    std::size_t pixelBytes = 0;
};

bool readBmpLayout(const std::uint8_t* file, std::size_t size, BmpLayout& layout) {
    if (!file || size < BmpFileHeaderSize + BmpInfoHeaderSize) return false;
    if (file[0] != 'B' || file[1] != 'M') return false;
    const std::uint8_t* info = file + BmpFileHeaderSize;
    const std::uint32_t headerSize = littleEndian(info, 4);
    layout.width = static_cast<std::int32_t>(littleEndian(info + 4, 4));
    layout.height = static_cast<std::int32_t>(littleEndian(info + 8, 4));
    const std::uint32_t planes = littleEndian(info + 12, 2);
    const std::uint32_t bitsPerPixel = littleEndian(info + 14, 2);
    const std::uint32_t compression = littleEndian(info + 16, 4);
    const std::uint32_t coloursUsed = littleEndian(info + 32, 4);
    if (headerSize < BmpInfoHeaderSize || headerSize > size - BmpFileHeaderSize) return false;
    if (layout.width <= 0 || layout.height == 0 || layout.height == INT32_MIN) return false;
    if (planes != 1 || compression != BI_RGB) return false;
    switch (bitsPerPixel) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            break;
        default:
            return false;
    }
    const std::uint64_t paletteLimit = bitsPerPixel <= 8 ? 1u << bitsPerPixel : 256;
    const std::uint64_t paletteEntries = coloursUsed != 0    ? coloursUsed
                                         : bitsPerPixel <= 8 ? paletteLimit
                                                             : 0;
    if (paletteEntries > paletteLimit) return false;
    layout.infoBytes = headerSize + static_cast<std::size_t>(paletteEntries) * 4;
    layout.pixelOffset = littleEndian(file + 10, 4);
    if (layout.infoBytes > size - BmpFileHeaderSize || layout.pixelOffset > size) return false;

    const std::uint64_t rowBytes =
        (static_cast<std::uint64_t>(layout.width) * bitsPerPixel + 31) / 32 * 4;
    const std::uint64_t rows =
        layout.height < 0 ? -static_cast<std::int64_t>(layout.height) : layout.height;
    if (rows > (size - layout.pixelOffset) / rowBytes) return false;
    layout.pixelBytes = static_cast<std::size_t>(rowBytes * rows);
    return true;
}

int screenPixelsPerInch() {
    const WindowDc screen = windowDc(nullptr);
    if (!screen) return USER_DEFAULT_SCREEN_DPI;
    return GetDeviceCaps(screen.get().dc, LOGPIXELSY);
}

Event popPending(WindowToolkit& toolkit) {
    const Event event = toolkit.pending.front();
    toolkit.pending.pop_front();
    return event;
}

void dispatch(WindowToolkit& toolkit, MSG& message) {
    const HWND active = GetActiveWindow();
    for (const auto& entry : toolkit.windows) {
        const HWND window = hwndOf(entry.second.window.get());
        const auto keys = static_cast<HACCEL>(entry.second.keys.get());
        if (keys && window == active && TranslateAcceleratorA(window, keys, &message)) return;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
}

// Takes one waiting message, if there is one, and dispatches it. Peeking also handles
// the messages sent to the thread meanwhile, which may have produced events of their own.
bool takeMessage(WindowToolkit& toolkit, MSG& message) {
    if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) return false;
    dispatch(toolkit, message);
    return true;
}

Event eventAfter(WindowToolkit& toolkit, const MSG& message) {
    if (!toolkit.pending.empty()) return popPending(toolkit);
    return Event{static_cast<int>(message.message), 0, 0};
}

}  // namespace

void destroyToolkitWindow(void* window) {
    // The toolkit may be half torn down; the window procedure must not reach it.
    SetWindowLongPtrA(hwndOf(window), GWLP_USERDATA, 0);
    DestroyWindow(hwndOf(window));
}

void deleteGdiObject(void* object) { DeleteObject(static_cast<HGDIOBJ>(object)); }

bool waitForMessages() {
    // Not GetMessage: it handles sent messages inside and goes on waiting for a posted
    // one, so a close or click sent by another program would wait for the next input.
    // This wait wakes for sent messages too, which the next peek then handles.
    return MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE) !=
           WAIT_FAILED;
}

void destroyAcceleratorTable(void* table) { DestroyAcceleratorTable(static_cast<HACCEL>(table)); }

bool loadFont(WindowToolkit& toolkit, int number, const std::string& face, int points) {
    const int height = -MulDiv(points, screenPixelsPerInch(), 72);
    const HFONT font = CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                   OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                   DEFAULT_PITCH, face.c_str());
    if (!font) return false;
    toolkit.fonts[number] = GdiObject(font);
    return true;
}

void freeFont(WindowToolkit& toolkit, int number) { toolkit.fonts.erase(number); }

bool openWindow(WindowToolkit& toolkit, int number, int x, int y, int clientWidth, int clientHeight,
                const std::string& title, WindowStyle style) {
    if (!registerWindowClass()) return false;
    RECT outer{0, 0, clientWidth, clientHeight};
    AdjustWindowRect(&outer, style, FALSE);
    const HWND window =
        CreateWindowExA(0, WindowClassName, title.c_str(), style, x, y, outer.right - outer.left,
                        outer.bottom - outer.top, nullptr, nullptr, programInstance(), &toolkit);
    if (!window) return false;
    closeWindow(toolkit, number);
    toolkit.windows[number].window.reset(window);
    toolkit.controlParent = number;
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    return true;
}

void closeWindow(WindowToolkit& toolkit, int number) {
    const auto found = toolkit.windows.find(number);
    if (found == toolkit.windows.end()) return;
    for (auto it = toolkit.controls.begin(); it != toolkit.controls.end();)
        it = it->second.parentNumber == number ? toolkit.controls.erase(it) : std::next(it);
    toolkit.windows.erase(found);
    if (toolkit.controlParent == number) toolkit.controlParent = -1;
}

void addFocusKeys(WindowToolkit& toolkit, int windowNumber) {
    const auto found = toolkit.windows.find(windowNumber);
    if (found == toolkit.windows.end()) return;
    found->second.focusKeys = true;
    rebuildKeys(found->second);
}

void addCommandKey(WindowToolkit& toolkit, int windowNumber, int virtualKey, bool withControl,
                   int commandNumber) {
    const auto found = toolkit.windows.find(windowNumber);
    if (found == toolkit.windows.end()) return;
    found->second.commandKeys.push_back({virtualKey, withControl, commandNumber});
    rebuildKeys(found->second);
}

bool addSystemMenuItem(WindowToolkit& toolkit, int windowNumber, int commandNumber,
                       const std::string& text) {
    const auto found = toolkit.windows.find(windowNumber);
    if (found == toolkit.windows.end()) return false;
    const HMENU menu = GetSystemMenu(hwndOf(found->second.window.get()), FALSE);
    if (!menu) return false;
    if (found->second.menuCommands.empty() && !AppendMenuA(menu, MF_SEPARATOR, 0, nullptr))
        return false;
    if (!AppendMenuA(menu, MF_STRING, static_cast<UINT_PTR>(commandNumber), text.c_str()))
        return false;
    found->second.menuCommands.push_back(commandNumber);
    return true;
}

bool createText(WindowToolkit& toolkit, int number, int x, int y, int width, int height,
                const std::string& text) {
    return createControl(toolkit, number, "Static", WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT, x,
                         y, width, height, text, false);
}

bool createButton(WindowToolkit& toolkit, int number, int x, int y, int width, int height,
                  const std::string& text) {
    return createControl(toolkit, number, "Button",
                         WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_PUSHBUTTON, x, y, width,
                         height, text, false);
}

bool createImageView(WindowToolkit& toolkit, int number, int x, int y, int width, int height) {
    return createControl(toolkit, number, "Static", WS_CHILD | WS_VISIBLE | SS_NOTIFY, x, y, width,
                         height, std::string(), true);
}

void setControlFont(WindowToolkit& toolkit, int controlNumber, int fontNumber) {
    const ToolkitControl* control = findControl(toolkit, controlNumber);
    if (!control) return;
    const auto font = toolkit.fonts.find(fontNumber);
    const void* handle = font == toolkit.fonts.end() ? nullptr : font->second.get();
    SendMessageA(hwndOf(control->window), WM_SETFONT, reinterpret_cast<WPARAM>(handle), TRUE);
}

void setControlText(WindowToolkit& toolkit, int controlNumber, const std::string& text) {
    if (const ToolkitControl* control = findControl(toolkit, controlNumber))
        SetWindowTextA(hwndOf(control->window), text.c_str());
}

std::string controlText(const WindowToolkit& toolkit, int controlNumber) {
    const ToolkitControl* control = findControl(toolkit, controlNumber);
    if (!control) return std::string();
    const HWND window = hwndOf(control->window);
    std::string text(static_cast<std::size_t>(GetWindowTextLengthA(window)) + 1, '\0');
    text.resize(
        static_cast<std::size_t>(GetWindowTextA(window, &text[0], static_cast<int>(text.size()))));
    return text;
}

void enableControl(WindowToolkit& toolkit, int controlNumber, bool enabled) {
    if (const ToolkitControl* control = findControl(toolkit, controlNumber))
        EnableWindow(hwndOf(control->window), enabled ? TRUE : FALSE);
}

bool decodeImage(WindowToolkit& toolkit, int number, const std::uint8_t* bmpFile,
                 std::size_t size) {
    BmpLayout layout;
    if (!readBmpLayout(bmpFile, size, layout)) return false;
    // Copies, so that the headers and rows are aligned as GDI expects.
    const std::vector<std::uint8_t> source(bmpFile + BmpFileHeaderSize,
                                           bmpFile + BmpFileHeaderSize + layout.infoBytes);
    const std::vector<std::uint8_t> pixels(bmpFile + layout.pixelOffset,
                                           bmpFile + layout.pixelOffset + layout.pixelBytes);

    const WindowDc screen = windowDc(nullptr);
    if (!screen) return false;
    BITMAPINFO target{};
    target.bmiHeader.biSize = sizeof target.bmiHeader;
    target.bmiHeader.biWidth = layout.width;
    target.bmiHeader.biHeight = layout.height;
    target.bmiHeader.biPlanes = 1;
    target.bmiHeader.biBitCount = 32;
    target.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    GdiObject bitmap(CreateDIBSection(screen.get().dc, &target, DIB_RGB_COLORS, &bits, nullptr, 0));
    const UINT rows = static_cast<UINT>(layout.height < 0 ? -layout.height : layout.height);
    const bool copied =
        bitmap && SetDIBits(screen.get().dc, static_cast<HBITMAP>(bitmap.get()), 0, rows,
                            pixels.data(), reinterpret_cast<const BITMAPINFO*>(source.data()),
                            DIB_RGB_COLORS) == static_cast<int>(rows);
    if (!copied) return false;

    freeImage(toolkit, number);
    toolkit.images[number] = std::move(bitmap);
    return true;
}

void freeImage(WindowToolkit& toolkit, int number) {
    const auto found = toolkit.images.find(number);
    if (found == toolkit.images.end()) return;
    forgetImageInViews(toolkit, found->second.get());
    toolkit.images.erase(found);
}

void setViewImage(WindowToolkit& toolkit, int controlNumber, int imageNumber) {
    const ToolkitControl* control = findControl(toolkit, controlNumber);
    const auto image = toolkit.images.find(imageNumber);
    if (!control || !control->isImageView || image == toolkit.images.end()) return;
    SendMessageA(hwndOf(control->window), STM_SETIMAGE, IMAGE_BITMAP,
                 reinterpret_cast<LPARAM>(image->second.get()));
}

void* windowHandle(const WindowToolkit& toolkit, int number) {
    const auto found = toolkit.windows.find(number);
    return found == toolkit.windows.end() ? nullptr : found->second.window.get();
}

void* controlHandle(const WindowToolkit& toolkit, int controlNumber) {
    const ToolkitControl* control = findControl(toolkit, controlNumber);
    return control ? control->window : nullptr;
}

Event waitEvent(WindowToolkit& toolkit) {
    for (;;) {
        if (!toolkit.pending.empty()) return popPending(toolkit);
        MSG message{};
        if (takeMessage(toolkit, message)) return eventAfter(toolkit, message);
        if (!toolkit.pending.empty()) return popPending(toolkit);
        if (!toolkit.wait()) {
            Sleep(FailedWaitPauseMs);
            return Event{};
        }
    }
}

Event pollEvent(WindowToolkit& toolkit) {
    if (!toolkit.pending.empty()) return popPending(toolkit);
    MSG message{};
    if (takeMessage(toolkit, message)) return eventAfter(toolkit, message);
    return toolkit.pending.empty() ? Event{} : popPending(toolkit);
}

}  // namespace os
