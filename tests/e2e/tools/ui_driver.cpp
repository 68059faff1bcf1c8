// Drives the windows of another process the way a user would, for end-to-end tests: one
// command from its command line, or many from its standard input ("ui_driver serve"), one
// a line with its words separated by tabs, so that a test run starts it once.
//
// What a command finds it prints as JSON objects, one a line, whose "record" names their
// kind; texts are bytes of the system code page, written as tarvik-cli writes them. In
// serve mode each command ends with {"record": "end", "status": S, "error": "..."}, S
// being the exit status the command would have had: 0 done, 1 failed or timed out, or no
// such window for "exists", 2 a bad command. Run without arguments for the commands.

#include <windows.h>
// These need <windows.h> first.
#include <commctrl.h>
#include <commdlg.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <type_traits>
#include <vector>

#include "app/settings_file.h"
#include "cli/report.h"
#include "os/owned.h"
#include "os/win32_handles.h"
#include "ui/main_window.h"
#include "ui/status_text.h"
#include "ui/versions_dialog.h"

namespace {

// Controls of the common open-file dialog.
constexpr int FileNameComboId = 0x47C;  // cmb13
constexpr int FileNameEditId = 0x480;   // edt1
constexpr int FileTypeComboId = 0x470;  // cmb1
// The message text of a message box: 0xFFFF on Windows, 100 in Wine's template.
constexpr int MessageTextIdWindows = 0xFFFF;
constexpr int MessageTextIdWine = 100;
const char DialogClass[] = "#32770";

constexpr UINT MessageTimeoutMs = 2000;
constexpr DWORD PollMs = 25;
constexpr DWORD ForegroundRecheckMs = 50;
constexpr DWORD KeyHoldMs = 80;
constexpr DWORD FocusSettleMs = 1000;

constexpr int StatusFailed = 1;
constexpr int StatusUsage = 2;

// Ends the command that is running: the whole program in one-command mode, the one
// command in serve mode.
struct Failure {
    int status;
    std::string message;
};

[[noreturn]] void fail(const std::string& message) { throw Failure{StatusFailed, message}; }

[[noreturn]] void usageError(const std::string& message) {
    throw Failure{StatusUsage, message + " (run without arguments for the commands)"};
}

struct Options {
    DWORD timeoutMs = 10000;
    bool shift = false;
    bool hasText = false;
    std::string text;
    int enabled = -1;
};

// One command: its name and arguments, and the options given with them.
struct Call {
    std::vector<std::string> args;
    Options options;
};

using os::KernelHandle;

// ---- output -------------------------------------------------------------------------------

std::string quoted(const std::string& text) { return cli::jsonString(text); }

std::string hex(unsigned long long value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%llx", value);
    return buffer;
}

std::string hex(HWND window) { return hex(reinterpret_cast<unsigned long long>(window)); }

// One JSON object; handles and styles are numbers like any other.
struct Record {
    std::string json;
    explicit Record(const char* kind) : json("{\"record\": " + quoted(kind)) {}
    Record& raw(const char* key, const std::string& value) {
        json += ", " + quoted(key) + ": " + value;
        return *this;
    }
    Record& num(const char* key, long long value) { return raw(key, std::to_string(value)); }
    Record& str(const char* key, const std::string& value) { return raw(key, quoted(value)); }
    Record& handle(const char* key, HWND value) {
        return raw(key, std::to_string(reinterpret_cast<unsigned long long>(value)));
    }
    void print() const {
        std::fputs((json + "}\n").c_str(), stdout);
        std::fflush(stdout);
    }
};

// ---- parsing ------------------------------------------------------------------------------

bool parseNumber(const std::string& text, long long& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 0);
    return end && *end == '\0';
}

long long numberArg(const std::string& text, const char* what) {
    long long value = 0;
    if (!parseNumber(text, value)) usageError(std::string("bad ") + what + ": " + text);
    return value;
}

Call parseCall(const std::vector<std::string>& words) {
    Call call;
    Options& options = call.options;
    bool optionsEnd = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (!optionsEnd && word == "--") {
            optionsEnd = true;
            continue;
        }
        if (optionsEnd || word.size() < 3 || word.compare(0, 2, "--") != 0) {
            call.args.push_back(word);
            continue;
        }
        auto value = [&]() -> std::string {
            if (i + 1 >= words.size()) usageError("missing value after " + word);
            return words[++i];
        };
        if (word == "--timeout") {
            options.timeoutMs = static_cast<DWORD>(numberArg(value(), "timeout"));
        } else if (word == "--shift") {
            options.shift = true;
        } else if (word == "--text") {
            options.text = value();
            options.hasText = true;
        } else if (word == "--enabled") {
            options.enabled = numberArg(value(), "enabled state") != 0 ? 1 : 0;
        } else {
            usageError("unknown option: " + word);
        }
    }
    return call;
}

// The words of one line of serve mode: separated by tabs, taken as they are.
std::vector<std::string> splitWords(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> words;
    if (line.empty()) return words;
    std::size_t begin = 0;
    for (std::size_t tab; (tab = line.find('\t', begin)) != std::string::npos; begin = tab + 1)
        words.push_back(line.substr(begin, tab - begin));
    words.push_back(line.substr(begin));
    return words;
}

// ---- waiting ------------------------------------------------------------------------------

enum class WhenUnmet { Fail, GoOn };

// The driver's one wait: asks `done` every PollMs until it holds or `limitMs` has passed.
// An unmet wait fails the command with what it waited for (a text, or a function that
// describes the state it found), unless the caller goes on either way.
template <typename What, typename Done>
bool waitFor(const What& what, Done done, DWORD limitMs, WhenUnmet whenUnmet = WhenUnmet::Fail) {
    const ULONGLONG end = GetTickCount64() + limitMs;
    for (;;) {
        if (done()) return true;
        if (GetTickCount64() >= end) break;
        Sleep(PollMs);
    }
    if (whenUnmet == WhenUnmet::GoOn) return false;
    std::string description;
    if constexpr (std::is_invocable_v<What>) {
        description = what();
    } else {
        description = what;
    }
    fail("timeout after " + std::to_string(limitMs) + " ms waiting for " + description);
}

// ---- windows ------------------------------------------------------------------------------

// Reads the caption the system keeps for a window, without sending it a message, so a
// busy or hung target cannot block us.
std::string storedText(HWND window) {
    wchar_t wide[1024] = {};
    int length = InternalGetWindowText(window, wide, 1024);
    if (length <= 0) return {};
    char narrow[4096] = {};
    int bytes =
        WideCharToMultiByte(CP_ACP, 0, wide, length, narrow, sizeof narrow, nullptr, nullptr);
    return std::string(narrow, bytes > 0 ? bytes : 0);
}

// The text a control reports for itself; WM_GETTEXT is marshalled across processes.
std::string controlText(HWND window) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, MessageTimeoutMs,
                             &length))
        return storedText(window);
    std::vector<char> buffer(length + 2, '\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXT, buffer.size(),
                             reinterpret_cast<LPARAM>(buffer.data()), SMTO_ABORTIFHUNG,
                             MessageTimeoutMs, &copied))
        return storedText(window);
    return std::string(buffer.data(), copied < buffer.size() ? copied : buffer.size() - 1);
}

std::string className(HWND window) {
    char name[256] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

// A visible top-level window by its exact title; a dialog also by its class.
struct WindowQuery {
    std::string title;
    const char* requiredClass = nullptr;
};

std::string describe(const WindowQuery& query) {
    return std::string(query.requiredClass ? "dialog " : "window ") + quoted(query.title);
}

struct Matches {
    const WindowQuery* query;
    std::vector<HWND> found;
};

BOOL CALLBACK collectMatch(HWND window, LPARAM context) {
    Matches& matches = *reinterpret_cast<Matches*>(context);
    if (!IsWindowVisible(window)) return TRUE;
    if (matches.query->requiredClass && className(window) != matches.query->requiredClass)
        return TRUE;
    if (storedText(window) == matches.query->title) matches.found.push_back(window);
    return TRUE;
}

// Visible top-level windows that match, topmost first.
std::vector<HWND> findWindows(const WindowQuery& query) {
    Matches matches{&query, {}};
    EnumWindows(collectMatch, reinterpret_cast<LPARAM>(&matches));
    return matches.found;
}

HWND waitForWindow(const WindowQuery& query, const Options& options) {
    HWND window = nullptr;
    waitFor(
        describe(query),
        [&] {
            const std::vector<HWND> found = findWindows(query);
            window = found.empty() ? nullptr : found.front();
            return window != nullptr;
        },
        options.timeoutMs);
    return window;
}

bool gone(HWND window) { return !IsWindow(window) || !IsWindowVisible(window); }

struct DescendantSearch {
    int id;
    const char* className;
    HWND found;
};

BOOL CALLBACK matchDescendant(HWND window, LPARAM context) {
    DescendantSearch& search = *reinterpret_cast<DescendantSearch*>(context);
    if (search.id >= 0 && GetDlgCtrlID(window) != search.id) return TRUE;
    if (search.className && className(window) != search.className) return TRUE;
    search.found = window;
    return FALSE;
}

HWND findDescendant(HWND parent, int id, const char* wantedClass = nullptr) {
    DescendantSearch search{id, wantedClass, nullptr};
    EnumChildWindows(parent, matchDescendant, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND waitForControl(HWND top, int id, const Options& options) {
    HWND control = nullptr;
    waitFor(
        "control " + std::to_string(id) + " in window " + hex(top),
        [&] {
            control = findDescendant(top, id);
            if (!control && !IsWindow(top)) fail("window " + hex(top) + " went away");
            return control != nullptr;
        },
        options.timeoutMs);
    return control;
}

std::vector<HWND> directChildren(HWND parent) {
    std::vector<HWND> children;
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    return children;
}

DWORD threadOf(HWND window) { return GetWindowThreadProcessId(window, nullptr); }

DWORD processOf(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid;
}

HWND focusOfThread(DWORD thread) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(thread, &info)) return nullptr;
    return info.hwndFocus;
}

// ---- records ------------------------------------------------------------------------------

Record windowRecord(HWND window) {
    Record record("window");
    record.handle("hwnd", window);
    if (!window) return record;
    RECT outer = {};
    GetWindowRect(window, &outer);
    RECT client = {};
    GetClientRect(window, &client);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    record.str("title", storedText(window))
        .num("x", outer.left)
        .num("y", outer.top)
        .num("w", outer.right - outer.left)
        .num("h", outer.bottom - outer.top)
        .num("client_x", origin.x)
        .num("client_y", origin.y)
        .num("client_w", client.right - client.left)
        .num("client_h", client.bottom - client.top)
        .num("style", static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE)))
        .num("exstyle", static_cast<DWORD>(GetWindowLongPtrA(window, GWL_EXSTYLE)))
        .num("enabled", IsWindowEnabled(window) ? 1 : 0)
        .handle("owner", GetWindow(window, GW_OWNER));
    return record;
}

// A control's font is left out: a font handle means nothing outside its own process, so
// the window program's tests ask for fonts from inside it (tests/win32/main_window_test.cpp).
Record controlRecord(HWND control) {
    RECT rect = {};
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    Record record("control");
    record.num("id", GetDlgCtrlID(control))
        .str("class", className(control))
        .str("text", controlText(control))
        .num("x", rect.left)
        .num("y", rect.top)
        .num("w", rect.right - rect.left)
        .num("h", rect.bottom - rect.top)
        .num("style", static_cast<DWORD>(GetWindowLongPtrA(control, GWL_STYLE)))
        .num("exstyle", static_cast<DWORD>(GetWindowLongPtrA(control, GWL_EXSTYLE)))
        .num("enabled", IsWindowEnabled(control) ? 1 : 0);
    return record;
}

// ---- input --------------------------------------------------------------------------------

bool isForeground(HWND window) { return GetForegroundWindow() == window; }

// Under Wine without a window manager SetForegroundWindow alone is enough; the thread
// attachment gets past Windows' foreground lock, and the second look catches a window
// manager that hands the focus straight back.
void bringToFront(HWND window, const Options& options) {
    const auto tryOnce = [window] {
        if (isForeground(window)) {
            Sleep(ForegroundRecheckMs);
            if (isForeground(window)) return true;
        }
        if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
        DWORD self = GetCurrentThreadId();
        HWND current = GetForegroundWindow();
        DWORD currentThread = current ? threadOf(current) : 0;
        bool attached =
            currentThread && currentThread != self && AttachThreadInput(self, currentThread, TRUE);
        SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        BringWindowToTop(window);
        SetForegroundWindow(window);
        if (attached) AttachThreadInput(self, currentThread, FALSE);
        return false;
    };
    const auto state = [window] {
        HWND now = GetForegroundWindow();
        return hex(window) + " " + quoted(storedText(window)) + " in front; foreground is " +
               hex(now) + " " + quoted(storedText(now));
    };
    waitFor(state, tryOnce, options.timeoutMs);
}

void sendKey(WORD vk, bool down) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    if (SendInput(1, &input, sizeof input) != 1)
        fail("SendInput failed for key " + hex(vk) + ", error " + std::to_string(GetLastError()));
}

void pressKey(WORD vk, bool shift) {
    if (shift) sendKey(VK_SHIFT, true);
    sendKey(vk, true);
    Sleep(KeyHoldMs);
    sendKey(vk, false);
    if (shift) sendKey(VK_SHIFT, false);
}

void mouseClick(POINT at) {
    if (!SetCursorPos(at.x, at.y)) fail("SetCursorPos failed");
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    if (SendInput(1, &input, sizeof input) != 1) fail("SendInput failed for mouse button");
    Sleep(KeyHoldMs);
    input.mi.dwFlags = MOUSEEVENTF_LEFTUP;
    if (SendInput(1, &input, sizeof input) != 1) fail("SendInput failed for mouse button");
}

void mouseMove(POINT to) {
    if (!SetCursorPos(to.x, to.y)) fail("SetCursorPos failed");
    // A real move as well, so that windows see the pointer arrive as from a mouse.
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    input.mi.dx = MulDiv(to.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    input.mi.dy = MulDiv(to.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    if (SendInput(1, &input, sizeof input) != 1) fail("SendInput failed for mouse move");
}

POINT centreOf(HWND window) {
    RECT rect = {};
    GetWindowRect(window, &rect);
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// ---- dialogs ------------------------------------------------------------------------------

std::string withoutAmpersands(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '&') out += c;
    return out;
}

HWND messageTextControl(HWND dialog) {
    for (int id : {MessageTextIdWindows, MessageTextIdWine}) {
        HWND control = GetDlgItem(dialog, id);
        if (control && lstrcmpiA(className(control).c_str(), "Static") == 0) return control;
    }
    for (HWND child : directChildren(dialog)) {
        DWORD type = static_cast<DWORD>(GetWindowLongPtrA(child, GWL_STYLE)) & SS_TYPEMASK;
        if (lstrcmpiA(className(child).c_str(), "Static") == 0 && type != SS_ICON &&
            IsWindowVisible(child))
            return child;
    }
    return nullptr;
}

Record messageBoxRecord(HWND dialog) {
    HWND textControl = messageTextControl(dialog);
    std::string buttons;
    int icon = 0;
    for (HWND child : directChildren(dialog)) {
        if (!IsWindowVisible(child)) continue;
        std::string cls = className(child);
        if (lstrcmpiA(cls.c_str(), "Button") == 0) {
            if (!buttons.empty()) buttons += '|';
            buttons += withoutAmpersands(controlText(child));
        } else if (lstrcmpiA(cls.c_str(), "Static") == 0 &&
                   (static_cast<DWORD>(GetWindowLongPtrA(child, GWL_STYLE)) & SS_TYPEMASK) ==
                       SS_ICON) {
            DWORD_PTR image = 0;
            SendMessageTimeoutA(child, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, MessageTimeoutMs,
                                &image);
            if (image) icon = 1;
        }
    }
    HWND owner = GetWindow(dialog, GW_OWNER);
    Record record("msgbox");
    record.str("text", textControl ? controlText(textControl) : "")
        .str("buttons", buttons)
        .num("icon", icon)
        .str("owner_title", owner ? storedText(owner) : "");
    return record;
}

HWND okButton(HWND dialog) {
    HWND byId = nullptr;
    for (HWND child : directChildren(dialog)) {
        if (lstrcmpiA(className(child).c_str(), "Button") != 0 || !IsWindowVisible(child)) continue;
        if (withoutAmpersands(controlText(child)) == "OK") return child;
        if (GetDlgCtrlID(child) == IDOK) byId = child;
    }
    return byId;
}

// Reports any dialog a closing dialog left behind (a "path does not exist" box, say).
std::string ownedDialogTexts(HWND owner) {
    struct Search {
        HWND owner;
        std::string texts;
    } search{owner, {}};
    EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            Search& s = *reinterpret_cast<Search*>(context);
            if (IsWindowVisible(window) && GetWindow(window, GW_OWNER) == s.owner &&
                className(window) == DialogClass) {
                HWND text = messageTextControl(window);
                s.texts += " [" + quoted(storedText(window)) + ": " +
                           quoted(text ? controlText(text) : "") + "]";
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.texts;
}

HWND fileNameEdit(HWND dialog) {
    // Wine's cmb13 is a ComboBoxEx32, whose Edit sits inside an inner ComboBox.
    if (HWND combo = findDescendant(dialog, FileNameComboId)) {
        if (HWND edit = findDescendant(combo, -1, "Edit")) return edit;
        return combo;
    }
    return findDescendant(dialog, FileNameEditId);
}

std::string fromPossiblyWide(const std::vector<char>& bytes) {
    bool wide = bytes.size() >= 2 && bytes[0] != 0 && bytes[1] == 0;
    if (!wide) return std::string(bytes.data(), strnlen(bytes.data(), bytes.size()));
    std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()),
                      wcsnlen(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2));
    char narrow[4096] = {};
    int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), narrow,
                                sizeof narrow, nullptr, nullptr);
    return std::string(narrow, n > 0 ? n : 0);
}

// Memory inside another process, for messages whose pointers the system does not marshal.
struct RemoteMemoryTraits {
    struct Handle {
        HANDLE process = nullptr;
        void* address = nullptr;
    };
    static Handle invalid() { return Handle{}; }
    static bool isValid(const Handle& h) { return h.address != nullptr; }
    static void close(const Handle& h) { VirtualFreeEx(h.process, h.address, 0, MEM_RELEASE); }
};
using RemoteMemory = os::Owned<RemoteMemoryTraits>;

RemoteMemory remoteMemory(HANDLE process, SIZE_T size) {
    return RemoteMemory(RemoteMemoryTraits::Handle{
        process, VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)});
}

KernelHandle openForMessages(HWND window) {
    return KernelHandle(OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE,
                                    FALSE, processOf(window)));
}

// CDM_GETFOLDERPATH and LVM_GETITEMTEXT carry pointers that are not marshalled, so their
// buffers live in the dialog's process.
bool dialogFolder(HWND dialog, std::string& folder) {
    const KernelHandle process = openForMessages(dialog);
    if (!process) return false;
    const SIZE_T size = 2 * MAX_PATH * sizeof(wchar_t);
    const RemoteMemory remote = remoteMemory(process.get(), size);
    if (!remote) return false;
    void* const address = remote.get().address;
    std::vector<char> buffer(size, '\0');
    if (!WriteProcessMemory(process.get(), address, buffer.data(), size, nullptr)) return false;
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(dialog, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(address),
                             SMTO_ABORTIFHUNG, MessageTimeoutMs, &result))
        return false;
    if (!ReadProcessMemory(process.get(), address, buffer.data(), size, nullptr)) return false;
    folder = fromPossiblyWide(buffer);
    return !folder.empty();
}

// A buffer in the process of a window, for the list view's messages, whose pointers the
// system does not marshal between processes.
struct RemoteBuffer {
    KernelHandle process;
    RemoteMemory memory;
    SIZE_T size = 0;

    char* at(SIZE_T offset) const { return static_cast<char*>(memory.get().address) + offset; }
    bool write(SIZE_T offset, const void* data, SIZE_T count) const {
        return offset + count <= size &&
               WriteProcessMemory(process.get(), at(offset), data, count, nullptr);
    }
    bool read(SIZE_T offset, void* data, SIZE_T count) const {
        return offset + count <= size &&
               ReadProcessMemory(process.get(), at(offset), data, count, nullptr);
    }
};

constexpr int RemoteTextChars = 520;
// The message's structure first, the text after it.
constexpr SIZE_T RemoteTextOffset = 256;

bool remoteBuffer(HWND window, RemoteBuffer& buffer) {
    buffer.process = openForMessages(window);
    if (!buffer.process) return false;
    buffer.size = RemoteTextOffset + RemoteTextChars * sizeof(wchar_t);
    buffer.memory = remoteMemory(buffer.process.get(), buffer.size);
    return static_cast<bool>(buffer.memory);
}

std::string narrow(const std::wstring& wide) {
    char text[2048] = {};
    const int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), text,
                                      sizeof text, nullptr, nullptr);
    return std::string(text, n > 0 ? n : 0);
}

// The text that the message put into the buffer's text part.
std::string remoteText(const RemoteBuffer& buffer) {
    std::vector<wchar_t> text(RemoteTextChars, L'\0');
    if (!buffer.read(RemoteTextOffset, text.data(), text.size() * sizeof(wchar_t))) return "";
    return narrow(std::wstring(text.data(), wcsnlen(text.data(), text.size())));
}

LRESULT sendTo(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool& answered) {
    DWORD_PTR result = 0;
    answered = SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG,
                                   MessageTimeoutMs, &result) != 0;
    return static_cast<LRESULT>(result);
}

// The text of a cell (row, column) of a list view of another process.
bool listViewCell(HWND listView, const RemoteBuffer& buffer, int row, int column,
                  std::string& text) {
    LVITEMW item = {};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.iSubItem = column;
    item.pszText = reinterpret_cast<wchar_t*>(buffer.at(RemoteTextOffset));
    item.cchTextMax = RemoteTextChars;
    const wchar_t empty = 0;
    bool answered = false;
    if (!buffer.write(0, &item, sizeof item) ||
        !buffer.write(RemoteTextOffset, &empty, sizeof empty))
        return false;
    sendTo(listView, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
           reinterpret_cast<LPARAM>(buffer.at(0)), answered);
    if (!answered) return false;
    text = remoteText(buffer);
    return true;
}

// A column's header text and width.
bool listViewColumn(HWND listView, const RemoteBuffer& buffer, int column, std::string& text,
                    int& width) {
    LVCOLUMNW entry = {};
    entry.mask = LVCF_TEXT | LVCF_WIDTH;
    entry.pszText = reinterpret_cast<wchar_t*>(buffer.at(RemoteTextOffset));
    entry.cchTextMax = RemoteTextChars;
    const wchar_t empty = 0;
    bool answered = false;
    if (!buffer.write(0, &entry, sizeof entry) ||
        !buffer.write(RemoteTextOffset, &empty, sizeof empty))
        return false;
    if (!sendTo(listView, LVM_GETCOLUMNW, static_cast<WPARAM>(column),
                reinterpret_cast<LPARAM>(buffer.at(0)), answered) ||
        !answered || !buffer.read(0, &entry, sizeof entry))
        return false;
    width = entry.cx;
    text = remoteText(buffer);
    return true;
}

// How wide the list view draws `text` in its font, in pixels.
int listViewTextWidth(HWND listView, const RemoteBuffer& buffer, const std::string& text) {
    wchar_t wide[RemoteTextChars] = {};
    const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), wide,
                                      RemoteTextChars - 1);
    bool answered = false;
    if (!buffer.write(RemoteTextOffset, wide, (n + 1) * sizeof(wchar_t))) return -1;
    const LRESULT width = sendTo(listView, LVM_GETSTRINGWIDTHW, 0,
                                 reinterpret_cast<LPARAM>(buffer.at(RemoteTextOffset)), answered);
    return answered ? static_cast<int>(width) : -1;
}

int listViewCount(HWND listView) {
    bool answered = false;
    const LRESULT count = sendTo(listView, LVM_GETITEMCOUNT, 0, 0, answered);
    return answered ? static_cast<int>(count) : 0;
}

std::vector<std::string> listViewItems(HWND listView) {
    std::vector<std::string> items;
    RemoteBuffer buffer;
    if (!remoteBuffer(listView, buffer)) return items;
    const int count = listViewCount(listView);
    for (int i = 0; i < count; ++i) {
        std::string text;
        if (!listViewCell(listView, buffer, i, 0, text)) break;
        items.push_back(text);
    }
    return items;
}

// items: the names the dialog lists, joined by |.
Record fileDialogRecord(HWND dialog) {
    HWND edit = fileNameEdit(dialog);
    HWND typeCombo = findDescendant(dialog, FileTypeComboId);
    HWND listView = findDescendant(dialog, -1, "SysListView32");
    Record record("filedialog");
    record.str("name", edit ? controlText(edit) : "")
        .str("type", typeCombo ? controlText(typeCombo) : "");
    std::string folder;
    if (dialogFolder(dialog, folder)) record.str("folder", folder);
    if (listView) {
        std::string joined;
        std::vector<std::string> items = listViewItems(listView);
        for (size_t i = 0; i < items.size(); ++i) joined += (i ? "|" : "") + items[i];
        record.str("items", joined);
    }
    return record;
}

// ---- commands -----------------------------------------------------------------------------
// Each takes its arguments after the command's name (their number checked by the table
// below) and returns the exit status; failures throw.

HWND windowArg(const Call& call, std::size_t index) {
    return waitForWindow({call.args[index]}, call.options);
}

HWND dialogArg(const Call& call, std::size_t index) {
    return waitForWindow({call.args[index], DialogClass}, call.options);
}

HWND controlArg(const Call& call, HWND window, std::size_t index) {
    return waitForControl(window, static_cast<int>(numberArg(call.args[index], "control id")),
                          call.options);
}

void waitUntilGone(HWND window, const std::string& what, const Options& options) {
    waitFor([&] { return what + " to close" + ownedDialogTexts(window); },
            [window] { return gone(window); }, options.timeoutMs);
}

// A message as another program gives it: posted, or sent and waited for until the
// window has handled it.
void deliver(HWND target, UINT message, const char* name, bool send, const Options& options) {
    const std::string what = std::string(send ? "SendMessage " : "PostMessage ") + name;
    if (!send) {
        if (!PostMessageA(target, message, 0, 0)) fail(what + " failed");
        return;
    }
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(target, message, 0, 0, SMTO_ABORTIFHUNG, options.timeoutMs, &result))
        fail(what + " to " + hex(target) + " was not answered");
}

int waitWindowCommand(const Call& call) {
    windowRecord(windowArg(call, 1)).print();
    return 0;
}

int existsCommand(const Call& call) {
    const bool found = !findWindows({call.args[1]}).empty();
    Record("exists").num("exists", found ? 1 : 0).print();
    return found ? 0 : StatusFailed;
}

int waitGoneCommand(const Call& call) {
    const WindowQuery query{call.args[1]};
    waitFor(
        describe(query) + " to go", [&] { return findWindows(query).empty(); },
        call.options.timeoutMs);
    return 0;
}

int foregroundCommand(const Call&) {
    windowRecord(GetForegroundWindow()).print();
    return 0;
}

int listControlsCommand(const Call& call) {
    for (HWND child : directChildren(windowArg(call, 1))) controlRecord(child).print();
    return 0;
}

int controlCommand(const Call& call) {
    controlRecord(controlArg(call, windowArg(call, 1), 2)).print();
    return 0;
}

int waitControlCommand(const Call& call) {
    const Options& options = call.options;
    if (!options.hasText && options.enabled < 0)
        usageError("wait-control needs --text or --enabled");
    const HWND control = controlArg(call, windowArg(call, 1), 2);
    std::string text;
    int enabled = 0;
    waitFor(
        [&] {
            return "control " + call.args[2] + " to match; it has text " + quoted(text) +
                   " and enabled=" + std::to_string(enabled);
        },
        [&] {
            text = controlText(control);
            enabled = IsWindowEnabled(control) ? 1 : 0;
            return (!options.hasText || text == options.text) &&
                   (options.enabled < 0 || enabled == options.enabled);
        },
        options.timeoutMs);
    controlRecord(control).print();
    return 0;
}

int clickCommand(const Call& call) {
    const HWND window = windowArg(call, 1);
    const HWND control = controlArg(call, window, 2);
    if (IsWindowEnabled(window)) bringToFront(window, call.options);
    mouseClick(centreOf(control));
    Record("click").num("window_enabled", IsWindowEnabled(window) ? 1 : 0).print();
    return 0;
}

// BM_CLICK as another program gives it: posted, or sent and answered.
int postClickCommand(const Call& call) {
    deliver(controlArg(call, windowArg(call, 1), 2), BM_CLICK, "BM_CLICK", false, call.options);
    return 0;
}

int sendClickCommand(const Call& call) {
    deliver(controlArg(call, windowArg(call, 1), 2), BM_CLICK, "BM_CLICK", true, call.options);
    return 0;
}

int closeCommand(const Call& call) {
    deliver(windowArg(call, 1), WM_CLOSE, "WM_CLOSE", false, call.options);
    return 0;
}

int sendCloseCommand(const Call& call) {
    deliver(windowArg(call, 1), WM_CLOSE, "WM_CLOSE", true, call.options);
    return 0;
}

int pointCommand(const Call& call) {
    HWND target = windowArg(call, 1);
    if (call.args.size() > 2) target = controlArg(call, target, 2);
    mouseMove(centreOf(target));
    return 0;
}

int pointAtCommand(const Call& call) {
    mouseMove({static_cast<LONG>(numberArg(call.args[1], "x")),
               static_cast<LONG>(numberArg(call.args[2], "y"))});
    return 0;
}

int frontCommand(const Call& call) {
    bringToFront(windowArg(call, 1), call.options);
    return 0;
}

// Another program's window under a new title, as its program might set it.
int retitleCommand(const Call& call) {
    const HWND window = windowArg(call, 1);
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(call.args[2].c_str()),
                             SMTO_ABORTIFHUNG, MessageTimeoutMs, &result))
        fail("WM_SETTEXT to " + hex(window) + " was not answered");
    return 0;
}

int f5Command(const Call& call) {
    if (call.args[1] != "-") bringToFront(windowArg(call, 1), call.options);
    const HWND foreground = GetForegroundWindow();
    pressKey(VK_F5, false);
    Record("key").str("foreground_title", storedText(foreground)).print();
    return 0;
}

int tabCommand(const Call& call) {
    const HWND window = windowArg(call, 1);
    bringToFront(window, call.options);
    const HWND before = focusOfThread(threadOf(window));
    pressKey(VK_TAB, call.options.shift);
    waitFor(
        "the focus to move", [&] { return focusOfThread(threadOf(window)) != before; },
        FocusSettleMs, WhenUnmet::GoOn);
    const HWND focus = focusOfThread(threadOf(window));
    Record("focus").num("id", focus ? GetDlgCtrlID(focus) : 0).print();
    return 0;
}

// A system menu item chosen, as the menu sends it: WM_SYSCOMMAND posted.
int sysCommandCommand(const Call& call) {
    const HWND window = windowArg(call, 1);
    const auto command = static_cast<WPARAM>(numberArg(call.args[2], "command"));
    if (!PostMessageA(window, WM_SYSCOMMAND, command, 0)) fail("PostMessage WM_SYSCOMMAND failed");
    return 0;
}

struct KeyName {
    const char* name;
    WORD key;
};
const KeyName KeyNames[] = {
    {"return", VK_RETURN}, {"escape", VK_ESCAPE}, {"tab", VK_TAB},
    {"space", VK_SPACE},   {"up", VK_UP},         {"down", VK_DOWN},
    {"home", VK_HOME},     {"end", VK_END},       {"f5", VK_F5},
};

// "ctrl+z", "shift+tab", "alt+space", "return": the modifiers, then the key.
std::vector<WORD> parseKeys(const std::string& spec) {
    std::vector<WORD> keys;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t plus = spec.find('+', begin);
        std::string word = spec.substr(begin, plus == std::string::npos ? plus : plus - begin);
        for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        WORD key = 0;
        if (word == "ctrl") key = VK_CONTROL;
        if (word == "shift") key = VK_SHIFT;
        if (word == "alt") key = VK_MENU;
        for (const KeyName& named : KeyNames)
            if (word == named.name) key = named.key;
        if (word.size() == 1 && std::isalnum(static_cast<unsigned char>(word[0])))
            key = static_cast<WORD>(std::toupper(static_cast<unsigned char>(word[0])));
        if (key == 0) usageError("unknown key: " + word);
        keys.push_back(key);
        if (plus == std::string::npos) return keys;
        begin = plus + 1;
    }
}

// Keys pressed as a user presses them: WIN to the front first, unless '-'.
int keysCommand(const Call& call) {
    const std::vector<WORD> keys = parseKeys(call.args[2]);
    if (call.args[1] != "-") bringToFront(windowArg(call, 1), call.options);
    const HWND foreground = GetForegroundWindow();
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) sendKey(keys[i], true);
    pressKey(keys.back(), false);
    for (std::size_t i = keys.size() - 1; i-- > 0;) sendKey(keys[i], false);
    Record("key").str("foreground_title", storedText(foreground)).print();
    return 0;
}

std::string jsonList(const std::vector<std::string>& texts) {
    std::string list = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) list += (i ? ", " : "") + quoted(texts[i]);
    return list + "]";
}

// What a list view in report view shows: the list, each column with the width its widest
// text needs in the list's font (header or cell), and each row with its cells.
int listRowsCommand(const Call& call) {
    const HWND list = controlArg(call, windowArg(call, 1), 2);
    RemoteBuffer buffer;
    if (!remoteBuffer(list, buffer)) fail("cannot reach the memory of the list's process");
    const int count = listViewCount(list);
    const HWND header = reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0));
    const int columns = header ? static_cast<int>(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
    std::vector<std::vector<std::string>> cells(static_cast<std::size_t>(count));
    for (int row = 0; row < count; ++row)
        for (int column = 0; column < columns; ++column) {
            std::string text;
            if (!listViewCell(list, buffer, row, column, text)) fail("cannot read a cell");
            cells[static_cast<std::size_t>(row)].push_back(text);
        }
    RECT client = {};
    GetClientRect(list, &client);
    int columnsWidth = 0;
    std::vector<Record> columnRecords;
    for (int column = 0; column < columns; ++column) {
        std::string text;
        int width = 0;
        if (!listViewColumn(list, buffer, column, text, width)) fail("cannot read a column");
        int widest = listViewTextWidth(list, buffer, text);
        for (const auto& row : cells)
            widest = std::max(
                widest, listViewTextWidth(list, buffer, row[static_cast<std::size_t>(column)]));
        columnsWidth += width;
        Record record("column");
        record.num("index", column).str("text", text).num("width", width).num("widest", widest);
        columnRecords.push_back(record);
    }
    const LONG_PTR style = GetWindowLongPtrA(list, GWL_STYLE);
    Record("listview")
        .num("count", count)
        .num("client_w", client.right)
        .num("client_h", client.bottom)
        .num("columns_w", columnsWidth)
        .num("hscroll", (style & WS_HSCROLL) ? 1 : 0)
        .num("vscroll", (style & WS_VSCROLL) ? 1 : 0)
        .print();
    for (const Record& record : columnRecords) record.print();
    for (int row = 0; row < count; ++row) {
        bool answered = false;
        const LRESULT state =
            sendTo(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED, answered);
        Record("row")
            .num("index", row)
            .raw("cells", jsonList(cells[static_cast<std::size_t>(row)]))
            .num("selected", (state & LVIS_SELECTED) ? 1 : 0)
            .print();
    }
    return 0;
}

int messageBoxCommand(const Call& call, bool pressOk) {
    const HWND dialog = dialogArg(call, 1);
    messageBoxRecord(dialog).print();
    if (!pressOk) return 0;
    const std::string what = "message box " + quoted(call.args[1]);
    const HWND ok = okButton(dialog);
    if (!ok) fail(what + " has no OK button");
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(ok), BN_CLICKED),
                 reinterpret_cast<LPARAM>(ok));
    waitUntilGone(dialog, what, call.options);
    return 0;
}

int messageBoxReadCommand(const Call& call) { return messageBoxCommand(call, false); }
int messageBoxOkCommand(const Call& call) { return messageBoxCommand(call, true); }

int fileReadCommand(const Call& call) {
    fileDialogRecord(dialogArg(call, 1)).print();
    return 0;
}

// Types PATH into the dialog's name field and confirms it, or cancels the dialog.
int fileDialogCommand(const Call& call, bool open) {
    const HWND dialog = dialogArg(call, 1);
    const std::string what = "dialog " + quoted(call.args[1]);
    fileDialogRecord(dialog).print();
    int button = IDCANCEL;
    if (open) {
        const HWND edit = fileNameEdit(dialog);
        if (!edit) fail(what + " has no file-name field (0x47c or 0x480)");
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutA(edit, WM_SETTEXT, 0,
                                 reinterpret_cast<LPARAM>(call.args[2].c_str()), SMTO_ABORTIFHUNG,
                                 MessageTimeoutMs, &result))
            fail("could not type into the file-name field");
        button = IDOK;
    }
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
    waitUntilGone(dialog, what, call.options);
    return 0;
}

int fileOpenCommand(const Call& call) { return fileDialogCommand(call, true); }
int fileCancelCommand(const Call& call) { return fileDialogCommand(call, false); }

// What the tests would otherwise restate about the window program, from its own code: its
// title, the numbers of its controls, its help text with this build's settings, and the
// settings file's name and form ({game} and {track} standing for the two values).
int productCommand(const Call&) {
    struct Named {
        const char* name;
        int number;
    };
    static const Named Controls[] = {
        {"TrackLabel", TrackLabel},
        {"TrackButton", TrackButton},
        {"StartGameButton", StartGameButton},
        {"ResetButton", ResetButton},
        {"GhostButton", GhostButton},
        {"ZipButton", ZipButton},
        {"HelpButton", HelpButton},
        {"ResetStatusLabel", ResetStatusLabel},
        {"GhostStatusLabel", GhostStatusLabel},
        {"LogoView", LogoView},
    };
    std::string numbers;
    for (const Named& control : Controls)
        numbers += (numbers.empty() ? "{" : ", ") + quoted(control.name) + ": " +
                   std::to_string(control.number);
    std::vector<std::string> columns(std::begin(VersionsColumns), std::end(VersionsColumns));
    Record("product")
        .str("main_title", MainWindowTitle)
        .raw("controls", numbers + "}")
        .raw("commands", "{" + quoted("UndoCommand") + ": " + std::to_string(UndoCommand) + ", " +
                             quoted("VersionsCommand") + ": " + std::to_string(VersionsCommand) +
                             "}")
        .raw("menu", jsonList({UndoMenuText, VersionsMenuText}))
        .raw("versions", "{" + quoted("title") + ": " + quoted(VersionsTitle) + ", " +
                             quoted("label") + ": " + std::to_string(VersionsLabel) + ", " +
                             quoted("list") + ": " + std::to_string(VersionsList) + ", " +
                             quoted("restore") + ": " + std::to_string(RestoreButton) + ", " +
                             quoted("close") + ": " + std::to_string(CloseButton) + ", " +
                             quoted("columns") + ": " + jsonList(columns) + "}")
        .str("help_text", helpText(TARVIK_WEBSITE_ADDRESS, TARVIK_CREDIT_LINE))
        .str("settings_file", SettingsFileName)
        .str("settings", formatSettings("{game}", "{track}"))
        .print();
    return 0;
}

struct Command {
    const char* name;
    std::size_t leastArgs;  // after the name
    std::size_t mostArgs;
    const char* synopsis;
    int (*run)(const Call&);
};

// WIN: a visible top-level window by its exact title (the topmost of several); TITLE: a
// dialog by its title; ID: a control number, searched among the window's descendants.
// Every command waits up to --timeout MS (10000) for the windows it names.
const Command Commands[] = {
    {"wait-window", 1, 1, "wait-window WIN", waitWindowCommand},
    {"exists", 1, 1, "exists WIN  (no wait)", existsCommand},
    {"wait-gone", 1, 1, "wait-gone WIN", waitGoneCommand},
    {"foreground", 0, 0, "foreground", foregroundCommand},
    {"list-controls", 1, 1, "list-controls WIN  (its direct children, in z-order)",
     listControlsCommand},
    {"control", 2, 2, "control WIN ID", controlCommand},
    {"wait-control", 2, 2, "wait-control WIN ID [--text T] [--enabled 0|1]", waitControlCommand},
    {"click", 2, 2, "click WIN ID  (a real mouse click; returns at once)", clickCommand},
    {"post-click", 2, 2, "post-click WIN ID  (BM_CLICK posted, as another program might)",
     postClickCommand},
    {"send-click", 2, 2, "send-click WIN ID  (BM_CLICK sent and answered)", sendClickCommand},
    {"close", 1, 1, "close WIN  (WM_CLOSE posted)", closeCommand},
    {"send-close", 1, 1, "send-close WIN  (WM_CLOSE sent and answered)", sendCloseCommand},
    {"point", 1, 2, "point WIN [ID]  (the mouse pointer to its centre)", pointCommand},
    {"point-at", 2, 2, "point-at X Y", pointAtCommand},
    {"front", 1, 1, "front WIN", frontCommand},
    {"retitle", 2, 2, "retitle WIN NEW-TITLE", retitleCommand},
    {"f5", 1, 1, "f5 WIN|-  (WIN to the front, or '-' for as it is; F5 held 80 ms)", f5Command},
    {"tab", 1, 1, "tab WIN [--shift]", tabCommand},
    {"keys", 2, 2, "keys WIN|- KEYS  (as ctrl+z, alt+space, return; WIN to the front, or '-')",
     keysCommand},
    {"syscommand", 2, 2, "syscommand WIN NUMBER  (a system menu item chosen)", sysCommandCommand},
    {"list-rows", 2, 2, "list-rows WIN ID  (a list view's columns and rows)", listRowsCommand},
    {"msgbox-read", 1, 1, "msgbox-read TITLE  (leaves it open)", messageBoxReadCommand},
    {"msgbox-ok", 1, 1, "msgbox-ok TITLE", messageBoxOkCommand},
    {"file-read", 1, 1, "file-read TITLE", fileReadCommand},
    {"file-open", 2, 2, "file-open TITLE PATH", fileOpenCommand},
    {"file-cancel", 1, 1, "file-cancel TITLE", fileCancelCommand},
    {"product", 0, 0, "product  (the window program's own names and texts)", productCommand},
};

int run(const Call& call) {
    const std::string& name = call.args[0];
    for (const Command& command : Commands) {
        if (name != command.name) continue;
        const std::size_t given = call.args.size() - 1;
        if (given < command.leastArgs || given > command.mostArgs)
            usageError(std::string("usage: ui_driver ") + command.synopsis);
        return command.run(call);
    }
    usageError("unknown command: " + name);
}

// Ends a command: its status, with the reason of a failure on standard error or, in
// serve mode, in the record that closes the command's records.
int report(int status, const std::string& error, bool serving) {
    if (serving) {
        Record end("end");
        end.num("status", status);
        if (!error.empty()) end.str("error", error);
        end.print();
    } else if (!error.empty()) {
        std::fprintf(stderr, "ui_driver: %s\n", error.c_str());
    }
    return status;
}

// One command line's worth, from argv or a line of standard input.
int runWords(const std::vector<std::string>& words, bool serving) {
    try {
        const Call call = parseCall(words);
        if (call.args.empty()) usageError("no command");
        return report(run(call), "", serving);
    } catch (const Failure& failure) {
        return report(failure.status, failure.message, serving);
    }
}

bool readLine(std::string& line) {
    line.clear();
    for (int c = std::fgetc(stdin); c != EOF; c = std::fgetc(stdin)) {
        if (c == '\n') return true;
        line += static_cast<char>(c);
    }
    return !line.empty();
}

int serve() {
    _setmode(_fileno(stdin), _O_BINARY);
    std::string line;
    while (readLine(line)) {
        const std::vector<std::string> words = splitWords(line);
        if (!words.empty()) runWords(words, true);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc < 2) {
        std::puts("usage: ui_driver [--timeout MS] COMMAND ARGS...   or   ui_driver serve");
        for (const Command& command : Commands) std::printf("  %s\n", command.synopsis);
        return StatusUsage;
    }
    if (argc == 2 && std::string(argv[1]) == "serve") return serve();
    return runWords(std::vector<std::string>(argv + 1, argv + argc), false);
}
