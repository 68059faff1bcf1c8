// Drives the windows of another process the way a user would, for end-to-end tests: one
// command from its command line, or many from its standard input ("serve"), so that a
// test run starts it once rather than once per command.
// Build, from the repository's root:
//   x86_64-w64-mingw32-g++-posix -O2 -static -Isrc tests/e2e/tools/ui_driver.cpp
//       -o ui_driver.exe -luser32 -lgdi32

#include <windows.h>
// These need <windows.h> first.
#include <commctrl.h>
#include <commdlg.h>
#include <fcntl.h>
#include <io.h>

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <type_traits>
#include <vector>

#include "os/owned.h"
#include "os/win32_handles.h"

namespace {

const char UsageText[] =
    "ui_driver: drives another process's windows for end-to-end tests.\n"
    "\n"
    "usage: ui_driver [OPTIONS] COMMAND ARGS...\n"
    "       ui_driver serve\n"
    "\n"
    "WIN    a visible top-level window: its exact title, or hwnd:0x1A2B for one handle.\n"
    "       When several windows carry the title, the topmost is used; window records\n"
    "       report the number of windows with that title as matches=N.\n"
    "TITLE  the exact title of a dialog window (class #32770).\n"
    "ID     a control id (GetDlgCtrlID), decimal or 0x hex; searched among all\n"
    "       descendants of the window.\n"
    "VK     a virtual-key code, decimal or 0x hex, or a name: F1..F24 TAB ENTER ESC\n"
    "       SPACE BACK SHIFT CTRL ALT LEFT RIGHT UP DOWN HOME END A..Z 0..9.\n"
    "\n"
    "Commands (every one waits, up to the timeout, for the window it names):\n"
    "  wait-window WIN          print the window's record\n"
    "  exists WIN               no wait: exit 0 with exists=1 if WIN is there, else\n"
    "                           exit 1 with exists=0\n"
    "  wait-gone WIN            wait until no visible window matches WIN\n"
    "  foreground               print the record of the foreground window (or hwnd=0x0)\n"
    "  list-controls WIN        one control record per direct child, in z-order\n"
    "                           (creation order unless the program reorders them)\n"
    "  control WIN ID           the record of one control\n"
    "  wait-control WIN ID [--text T] [--enabled 0|1]\n"
    "                           wait until the control's text and/or enabled state match\n"
    "  click WIN ID             real mouse click (SendInput) on the centre of the control;\n"
    "                           brings WIN to the front first when WIN is enabled; returns at\n"
    "                           once, also when the click opens a modal dialog\n"
    "  post-click WIN ID        PostMessage BM_CLICK; unlike a user, this also reaches a\n"
    "                           disabled button or a window held by a modal dialog\n"
    "  send-click WIN ID        SendMessageTimeout BM_CLICK, as automation tools do; returns\n"
    "                           when the button has handled it\n"
    "  close WIN                PostMessage WM_CLOSE\n"
    "  send-close WIN           SendMessageTimeout WM_CLOSE, as other programs do; returns\n"
    "                           when the window has handled it\n"
    "  point WIN [ID]           move the mouse pointer (SendInput) to the centre of WIN,\n"
    "                           or of its control ID\n"
    "  point-at X Y             move the mouse pointer to the screen position X, Y\n"
    "  front WIN                make WIN the foreground window (verified)\n"
    "  key WIN VK [--hold MS] [--shift] [--ctrl] [--alt]\n"
    "                           bring WIN to the front (WIN '-' leaves the foreground as it\n"
    "                           is), press VK with SendInput, hold it MS (default 80) and\n"
    "                           release it; modifiers are pressed around it\n"
    "  tab WIN [--shift] [--ctrl] [--alt] [--settle MS]\n"
    "                           bring WIN to the front, press Tab, wait up to MS (default\n"
    "                           1000) for the focus to move, print the focus record\n"
    "  focus WIN                print the focus record of WIN's thread\n"
    "  msgbox-read TITLE        wait for a message box; print its record, leave it open\n"
    "  msgbox-ok TITLE          the same, then press its OK button and wait until it is gone\n"
    "  file-read TITLE          wait for an open-file dialog; print its record\n"
    "  file-open TITLE PATH     type PATH into the dialog's file-name field, confirm, and\n"
    "                           wait until the dialog is gone\n"
    "  file-cancel TITLE        cancel the dialog and wait until it is gone\n"
    "\n"
    "Options (anywhere before '--'):\n"
    "  --timeout MS             limit of every wait, default 10000\n"
    "\n"
    "serve: takes commands from standard input, one a line, until its end. A line holds\n"
    "the words of a command line (options included), each a bare word or a text in double\n"
    "quotes with the escapes of the records. The records of each command are followed by\n"
    "record=end status=S [error=\"...\"], S being the exit status the command would have.\n"
    "\n"
    "Records (record=KIND, then):\n"
    "  window      hwnd pid tid class title x y w h (outer, screen) client_x client_y (client\n"
    "              origin, screen) client_w client_h style exstyle enabled iconic foreground\n"
    "              owner matches\n"
    "  control     [index] hwnd id class text x y w h (in the parent's client area) style\n"
    "              exstyle enabled visible focus [image, for SS_BITMAP/SS_ICON statics]\n"
    "  focus       hwnd id class text active foreground [before before_id changed]\n"
    "  msgbox      hwnd pid title text buttons button_ids icon owner owner_title foreground\n"
    "  filedialog  hwnd pid title owner name_field_id name type [folder] [item_count items];\n"
    "              items are the names the dialog lists, joined by |\n"
    "  click, key, close, point, pressed, exists, gone: what was done\n"
    "\n"
    "Output: one record per line on stdout, ending in LF; each record is key=value pairs\n"
    "separated by one blank, the first being record=KIND. Numbers are bare (handles and\n"
    "styles in 0x hex); texts are always in double quotes with the escapes \\\\ \\\" \\r \\n\n"
    "\\t and \\xHH (for every other byte below 0x20 and from 0x7f), so a record is pure\n"
    "ASCII on one line. Python: re.findall(r'(\\w+)=(\"(?:[^\"\\\\]|\\\\.)*\"|\\S*)', line),\n"
    "then a quoted value v decodes as v[1:-1].encode().decode('unicode_escape').\n"
    "\n"
    "Exit status: 0 success; 1 failure or timeout (one line on stderr), or 'exists' false;\n"
    "2 bad command line.\n";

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
constexpr DWORD MouseHoldAtMostMs = 200;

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
    throw Failure{StatusUsage, message + " (run without arguments for usage)"};
}

struct Options {
    DWORD timeoutMs = 10000;
    DWORD holdMs = 80;
    DWORD settleMs = 1000;
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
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

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c >= 0x7F) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02x", c);
                    out += hex;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string hex(unsigned long long value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%llx", value);
    return buffer;
}

std::string hex(HWND window) { return hex(reinterpret_cast<unsigned long long>(window)); }

struct Record {
    std::string line;
    explicit Record(const char* kind) : line(std::string("record=") + kind) {}
    Record& num(const char* key, long long value) {
        line += ' ';
        line += key;
        line += '=';
        line += std::to_string(value);
        return *this;
    }
    Record& raw(const char* key, const std::string& value) {
        line += ' ';
        line += key;
        line += '=';
        line += value;
        return *this;
    }
    Record& str(const char* key, const std::string& value) { return raw(key, quoted(value)); }
    Record& handle(const char* key, HWND value) { return raw(key, hex(value)); }
    void print() const {
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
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

WORD parseVirtualKey(const std::string& name) {
    long long value = 0;
    if (parseNumber(name, value)) {
        if (value <= 0 || value > 0xFE) usageError("virtual-key code out of range: " + name);
        return static_cast<WORD>(value);
    }
    std::string upper;
    for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Named {
        const char* name;
        WORD vk;
    };
    static const Named names[] = {
        {"TAB", VK_TAB},       {"ENTER", VK_RETURN},    {"RETURN", VK_RETURN}, {"ESC", VK_ESCAPE},
        {"ESCAPE", VK_ESCAPE}, {"SPACE", VK_SPACE},     {"BACK", VK_BACK},     {"SHIFT", VK_SHIFT},
        {"CTRL", VK_CONTROL},  {"CONTROL", VK_CONTROL}, {"ALT", VK_MENU},      {"MENU", VK_MENU},
        {"LEFT", VK_LEFT},     {"RIGHT", VK_RIGHT},     {"UP", VK_UP},         {"DOWN", VK_DOWN},
        {"HOME", VK_HOME},     {"END", VK_END},
    };
    for (const Named& n : names)
        if (upper == n.name) return n.vk;
    if (upper.size() == 1 && std::isalnum(static_cast<unsigned char>(upper[0])))
        return static_cast<WORD>(upper[0]);
    if (upper.size() >= 2 && upper[0] == 'F' && parseNumber(upper.substr(1), value) && value >= 1 &&
        value <= 24)
        return static_cast<WORD>(VK_F1 + value - 1);
    usageError("unknown key: " + name);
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
        } else if (word == "--hold") {
            options.holdMs = static_cast<DWORD>(numberArg(value(), "hold time"));
        } else if (word == "--settle") {
            options.settleMs = static_cast<DWORD>(numberArg(value(), "settle time"));
        } else if (word == "--shift") {
            options.shift = true;
        } else if (word == "--ctrl") {
            options.ctrl = true;
        } else if (word == "--alt") {
            options.alt = true;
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

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The words of one line of serve mode: bare words, or texts quoted as in the records.
std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        std::string word;
        if (line[i] != '"') {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                word += line[i++];
            words.push_back(word);
            continue;
        }
        for (++i;; ++i) {
            if (i >= line.size()) usageError("unterminated text in: " + line);
            if (line[i] == '"') break;
            if (line[i] != '\\') {
                word += line[i];
                continue;
            }
            if (++i >= line.size()) usageError("unterminated text in: " + line);
            switch (line[i]) {
                case 'r':
                    word += '\r';
                    break;
                case 'n':
                    word += '\n';
                    break;
                case 't':
                    word += '\t';
                    break;
                case 'x': {
                    const int high = i + 1 < line.size() ? hexDigit(line[i + 1]) : -1;
                    const int low = i + 2 < line.size() ? hexDigit(line[i + 2]) : -1;
                    if (high < 0 || low < 0) usageError("bad \\x escape in: " + line);
                    word += static_cast<char>(high * 16 + low);
                    i += 2;
                    break;
                }
                default:
                    word += line[i];
            }
        }
        ++i;
        words.push_back(word);
    }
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

struct WindowQuery {
    std::string title;
    HWND handle = nullptr;
    const char* requiredClass = nullptr;
};

WindowQuery parseWindowQuery(const std::string& text, const char* requiredClass = nullptr) {
    WindowQuery query;
    query.requiredClass = requiredClass;
    if (text.compare(0, 5, "hwnd:") == 0) {
        query.handle =
            reinterpret_cast<HWND>(static_cast<INT_PTR>(numberArg(text.substr(5), "handle")));
    } else {
        query.title = text;
    }
    return query;
}

WindowQuery dialogQuery(const std::string& text) { return parseWindowQuery(text, DialogClass); }

std::string describe(const WindowQuery& query) {
    if (query.handle) return "window " + hex(query.handle);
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
    if (query.handle) {
        if (IsWindow(query.handle) && IsWindowVisible(query.handle)) return {query.handle};
        return {};
    }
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

Record windowRecord(HWND window, size_t matches) {
    Record record("window");
    record.handle("hwnd", window);
    if (!window) return record;
    RECT outer = {};
    GetWindowRect(window, &outer);
    RECT client = {};
    GetClientRect(window, &client);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    record.num("pid", processOf(window))
        .num("tid", threadOf(window))
        .str("class", className(window))
        .str("title", storedText(window))
        .num("x", outer.left)
        .num("y", outer.top)
        .num("w", outer.right - outer.left)
        .num("h", outer.bottom - outer.top)
        .num("client_x", origin.x)
        .num("client_y", origin.y)
        .num("client_w", client.right - client.left)
        .num("client_h", client.bottom - client.top)
        .raw("style", hex(static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE))))
        .raw("exstyle", hex(static_cast<DWORD>(GetWindowLongPtrA(window, GWL_EXSTYLE))))
        .num("enabled", IsWindowEnabled(window) ? 1 : 0)
        .num("iconic", IsIconic(window) ? 1 : 0)
        .num("foreground", GetForegroundWindow() == window ? 1 : 0)
        .handle("owner", GetWindow(window, GW_OWNER))
        .num("matches", static_cast<long long>(matches));
    return record;
}

// A control's font is left out: a font handle means nothing outside its own process, so
// the window program's tests ask for fonts from inside it (tests/win32/main_window_test.cpp).
Record controlRecord(HWND control, long long index) {
    HWND parent = GetParent(control);
    RECT rect = {};
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    DWORD style = static_cast<DWORD>(GetWindowLongPtrA(control, GWL_STYLE));
    std::string cls = className(control);
    Record record("control");
    if (index >= 0) record.num("index", index);
    record.handle("hwnd", control)
        .num("id", GetDlgCtrlID(control))
        .str("class", cls)
        .str("text", controlText(control))
        .num("x", rect.left)
        .num("y", rect.top)
        .num("w", rect.right - rect.left)
        .num("h", rect.bottom - rect.top)
        .raw("style", hex(style))
        .raw("exstyle", hex(static_cast<DWORD>(GetWindowLongPtrA(control, GWL_EXSTYLE))))
        .num("enabled", IsWindowEnabled(control) ? 1 : 0)
        .num("visible", IsWindowVisible(control) ? 1 : 0)
        .num("focus", focusOfThread(threadOf(control)) == control ? 1 : 0);
    if (lstrcmpiA(cls.c_str(), "Static") == 0) {
        DWORD type = style & SS_TYPEMASK;
        WPARAM imageType = type == SS_ICON ? IMAGE_ICON : type == SS_BITMAP ? IMAGE_BITMAP : 0xFFFF;
        if (imageType != 0xFFFF) {
            DWORD_PTR image = 0;
            SendMessageTimeoutA(control, STM_GETIMAGE, imageType, 0, SMTO_ABORTIFHUNG,
                                MessageTimeoutMs, &image);
            record.raw("image", hex(image));
        }
    }
    return record;
}

Record focusRecord(HWND top) {
    HWND focus = focusOfThread(threadOf(top));
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(threadOf(top), &info);
    Record record("focus");
    record.handle("hwnd", focus)
        .num("id", focus ? GetDlgCtrlID(focus) : 0)
        .str("class", focus ? className(focus) : "")
        .str("text", focus ? controlText(focus) : "")
        .handle("active", info.hwndActive)
        .handle("foreground", GetForegroundWindow());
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
    switch (vk) {
        case VK_LEFT:
        case VK_RIGHT:
        case VK_UP:
        case VK_DOWN:
        case VK_HOME:
        case VK_END:
        case VK_INSERT:
        case VK_DELETE:
        case VK_PRIOR:
        case VK_NEXT:
            input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
            break;
        default:
            break;
    }
    if (SendInput(1, &input, sizeof input) != 1)
        fail("SendInput failed for key " + hex(vk) + ", error " + std::to_string(GetLastError()));
}

std::vector<WORD> modifiers(const Options& options) {
    std::vector<WORD> keys;
    if (options.ctrl) keys.push_back(VK_CONTROL);
    if (options.alt) keys.push_back(VK_MENU);
    if (options.shift) keys.push_back(VK_SHIFT);
    return keys;
}

void pressKey(WORD vk, const Options& options) {
    std::vector<WORD> held = modifiers(options);
    for (WORD m : held) sendKey(m, true);
    sendKey(vk, true);
    Sleep(options.holdMs);
    sendKey(vk, false);
    for (auto it = held.rbegin(); it != held.rend(); ++it) sendKey(*it, false);
}

void mouseClick(POINT at, const Options& options) {
    if (!SetCursorPos(at.x, at.y)) fail("SetCursorPos failed");
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    if (SendInput(1, &input, sizeof input) != 1) fail("SendInput failed for mouse button");
    Sleep(options.holdMs < MouseHoldAtMostMs ? options.holdMs : MouseHoldAtMostMs);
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
    std::string buttonIds;
    int icon = 0;
    for (HWND child : directChildren(dialog)) {
        if (!IsWindowVisible(child)) continue;
        std::string cls = className(child);
        if (lstrcmpiA(cls.c_str(), "Button") == 0) {
            if (!buttons.empty()) buttons += '|', buttonIds += ',';
            buttons += withoutAmpersands(controlText(child));
            buttonIds += std::to_string(GetDlgCtrlID(child));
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
    record.handle("hwnd", dialog)
        .num("pid", processOf(dialog))
        .str("title", storedText(dialog))
        .str("text", textControl ? controlText(textControl) : "")
        .str("buttons", buttons)
        .raw("button_ids", buttonIds)
        .num("icon", icon)
        .handle("owner", owner)
        .str("owner_title", owner ? storedText(owner) : "")
        .num("foreground", isForeground(dialog) ? 1 : 0);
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

std::vector<std::string> listViewItems(HWND listView) {
    std::vector<std::string> items;
    DWORD_PTR count = 0;
    if (!SendMessageTimeoutW(listView, LVM_GETITEMCOUNT, 0, 0, SMTO_ABORTIFHUNG, MessageTimeoutMs,
                             &count))
        return items;
    const KernelHandle process = openForMessages(listView);
    if (!process) return items;
    const int textChars = 520;
    const RemoteMemory remote =
        remoteMemory(process.get(), sizeof(LVITEMW) + textChars * sizeof(wchar_t));
    if (!remote) return items;
    void* const address = remote.get().address;
    wchar_t* remoteText = reinterpret_cast<wchar_t*>(static_cast<char*>(address) + sizeof(LVITEMW));
    for (DWORD_PTR i = 0; i < count; ++i) {
        LVITEMW item = {};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(i);
        item.pszText = remoteText;
        item.cchTextMax = textChars;
        wchar_t empty = 0;
        if (!WriteProcessMemory(process.get(), address, &item, sizeof item, nullptr) ||
            !WriteProcessMemory(process.get(), remoteText, &empty, sizeof empty, nullptr))
            break;
        DWORD_PTR length = 0;
        if (!SendMessageTimeoutW(listView, LVM_GETITEMTEXTW, i, reinterpret_cast<LPARAM>(address),
                                 SMTO_ABORTIFHUNG, MessageTimeoutMs, &length))
            break;
        std::vector<char> text(textChars * sizeof(wchar_t), '\0');
        if (!ReadProcessMemory(process.get(), remoteText, text.data(), text.size(), nullptr)) break;
        std::wstring wide(reinterpret_cast<const wchar_t*>(text.data()),
                          wcsnlen(reinterpret_cast<const wchar_t*>(text.data()), textChars));
        char narrow[2048] = {};
        int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), narrow,
                                    sizeof narrow, nullptr, nullptr);
        items.emplace_back(narrow, n > 0 ? n : 0);
    }
    return items;
}

Record fileDialogRecord(HWND dialog) {
    HWND edit = fileNameEdit(dialog);
    HWND typeCombo = findDescendant(dialog, FileTypeComboId);
    HWND listView = findDescendant(dialog, -1, "SysListView32");
    Record record("filedialog");
    record.handle("hwnd", dialog)
        .num("pid", processOf(dialog))
        .str("title", storedText(dialog))
        .handle("owner", GetWindow(dialog, GW_OWNER))
        .num("name_field_id", findDescendant(dialog, FileNameComboId) ? FileNameComboId
                              : edit                                  ? FileNameEditId
                                                                      : 0)
        .str("name", edit ? controlText(edit) : "")
        .str("type", typeCombo ? controlText(typeCombo) : "");
    std::string folder;
    if (dialogFolder(dialog, folder)) record.str("folder", folder);
    if (listView) {
        std::string joined;
        std::vector<std::string> items = listViewItems(listView);
        for (size_t i = 0; i < items.size(); ++i) joined += (i ? "|" : "") + items[i];
        record.num("item_count", static_cast<long long>(items.size())).str("items", joined);
    }
    return record;
}

// ---- commands -----------------------------------------------------------------------------
// Each takes its arguments after the command's name (their number checked by the table
// below) and returns the exit status; failures throw.

using Args = std::vector<std::string>;

HWND windowArg(const Call& call, std::size_t index) {
    return waitForWindow(parseWindowQuery(call.args[index]), call.options);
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
    const WindowQuery query = parseWindowQuery(call.args[1]);
    const HWND window = waitForWindow(query, call.options);
    windowRecord(window, findWindows(query).size()).print();
    return 0;
}

int existsCommand(const Call& call) {
    const std::vector<HWND> found = findWindows(parseWindowQuery(call.args[1]));
    if (found.empty()) {
        Record("exists").num("exists", 0).print();
        return StatusFailed;
    }
    Record("exists")
        .num("exists", 1)
        .handle("hwnd", found.front())
        .num("matches", static_cast<long long>(found.size()))
        .print();
    return 0;
}

int waitGoneCommand(const Call& call) {
    const WindowQuery query = parseWindowQuery(call.args[1]);
    waitFor(
        describe(query) + " to go", [&] { return findWindows(query).empty(); },
        call.options.timeoutMs);
    Record("gone").num("gone", 1).print();
    return 0;
}

int foregroundCommand(const Call&) {
    windowRecord(GetForegroundWindow(), 1).print();
    return 0;
}

int listControlsCommand(const Call& call) {
    long long index = 0;
    for (HWND child : directChildren(windowArg(call, 1))) controlRecord(child, index++).print();
    return 0;
}

int controlCommand(const Call& call) {
    controlRecord(controlArg(call, windowArg(call, 1), 2), -1).print();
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
    controlRecord(control, -1).print();
    return 0;
}

int clickCommand(const Call& call) {
    const HWND window = windowArg(call, 1);
    const HWND control = controlArg(call, window, 2);
    if (IsWindowEnabled(window)) bringToFront(window, call.options);
    const POINT centre = centreOf(control);
    const HWND hit = WindowFromPoint(centre);
    mouseClick(centre, call.options);
    Record("click")
        .handle("hwnd", control)
        .num("id", GetDlgCtrlID(control))
        .str("method", "mouse")
        .num("screen_x", centre.x)
        .num("screen_y", centre.y)
        .handle("hit", hit)
        .num("hit_is_control", hit == control ? 1 : 0)
        .num("control_enabled", IsWindowEnabled(control) ? 1 : 0)
        .num("window_enabled", IsWindowEnabled(window) ? 1 : 0)
        .print();
    return 0;
}

// BM_CLICK as another program gives it: posted, or sent and answered.
int messageClickCommand(const Call& call, bool send) {
    const HWND control = controlArg(call, windowArg(call, 1), 2);
    deliver(control, BM_CLICK, "BM_CLICK", send, call.options);
    Record("click")
        .handle("hwnd", control)
        .num("id", GetDlgCtrlID(control))
        .str("method", send ? "SendMessage BM_CLICK" : "BM_CLICK")
        .print();
    return 0;
}

int postClickCommand(const Call& call) { return messageClickCommand(call, false); }
int sendClickCommand(const Call& call) { return messageClickCommand(call, true); }

int closeMessageCommand(const Call& call, bool send) {
    const HWND window = windowArg(call, 1);
    deliver(window, WM_CLOSE, "WM_CLOSE", send, call.options);
    Record("close")
        .handle("hwnd", window)
        .str("method", send ? "SendMessage" : "PostMessage")
        .print();
    return 0;
}

int closeCommand(const Call& call) { return closeMessageCommand(call, false); }
int sendCloseCommand(const Call& call) { return closeMessageCommand(call, true); }

void pointTo(POINT at) {
    mouseMove(at);
    Record("point")
        .num("screen_x", at.x)
        .num("screen_y", at.y)
        .handle("hit", WindowFromPoint(at))
        .print();
}

int pointCommand(const Call& call) {
    HWND target = windowArg(call, 1);
    if (call.args.size() > 2) target = controlArg(call, target, 2);
    pointTo(centreOf(target));
    return 0;
}

int pointAtCommand(const Call& call) {
    pointTo({static_cast<LONG>(numberArg(call.args[1], "x")),
             static_cast<LONG>(numberArg(call.args[2], "y"))});
    return 0;
}

int frontCommand(const Call& call) {
    const WindowQuery query = parseWindowQuery(call.args[1]);
    const HWND window = waitForWindow(query, call.options);
    bringToFront(window, call.options);
    windowRecord(window, findWindows(query).size()).print();
    return 0;
}

int keyCommand(const Call& call) {
    const Options& options = call.options;
    const WORD vk = parseVirtualKey(call.args[2]);
    if (call.args[1] != "-") bringToFront(windowArg(call, 1), options);
    const HWND foreground = GetForegroundWindow();
    pressKey(vk, options);
    Record("key")
        .raw("vk", hex(vk))
        .num("hold_ms", options.holdMs)
        .num("shift", options.shift)
        .num("ctrl", options.ctrl)
        .num("alt", options.alt)
        .handle("foreground", foreground)
        .str("foreground_title", storedText(foreground))
        .print();
    return 0;
}

int tabCommand(const Call& call) {
    const HWND window = windowArg(call, 1);
    bringToFront(window, call.options);
    const HWND before = focusOfThread(threadOf(window));
    pressKey(VK_TAB, call.options);
    // Tab may rightly move nothing (Ctrl+Tab); the record says whether it did.
    waitFor(
        "the focus to move", [&] { return focusOfThread(threadOf(window)) != before; },
        call.options.settleMs, WhenUnmet::GoOn);
    const HWND after = focusOfThread(threadOf(window));
    focusRecord(window)
        .handle("before", before)
        .num("before_id", before ? GetDlgCtrlID(before) : 0)
        .num("changed", after != before ? 1 : 0)
        .print();
    return 0;
}

int focusCommand(const Call& call) {
    focusRecord(windowArg(call, 1)).print();
    return 0;
}

int messageBoxCommand(const Call& call, bool pressOk) {
    const std::string& title = call.args[1];
    const HWND dialog = waitForWindow(dialogQuery(title), call.options);
    messageBoxRecord(dialog).print();
    if (!pressOk) return 0;
    const HWND ok = okButton(dialog);
    if (!ok) fail("message box " + quoted(title) + " has no OK button");
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(ok), BN_CLICKED),
                 reinterpret_cast<LPARAM>(ok));
    waitUntilGone(dialog, "message box " + quoted(title), call.options);
    Record("pressed").str("button", "OK").num("id", GetDlgCtrlID(ok)).print();
    return 0;
}

int messageBoxReadCommand(const Call& call) { return messageBoxCommand(call, false); }
int messageBoxOkCommand(const Call& call) { return messageBoxCommand(call, true); }

int fileReadCommand(const Call& call) {
    fileDialogRecord(waitForWindow(dialogQuery(call.args[1]), call.options)).print();
    return 0;
}

// Types PATH into the dialog's name field and confirms it, or cancels the dialog.
int fileDialogCommand(const Call& call, bool open) {
    const std::string& title = call.args[1];
    const HWND dialog = waitForWindow(dialogQuery(title), call.options);
    fileDialogRecord(dialog).print();
    int button = IDCANCEL;
    if (open) {
        const HWND edit = fileNameEdit(dialog);
        if (!edit) fail("dialog " + quoted(title) + " has no file-name field (0x47c or 0x480)");
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutA(edit, WM_SETTEXT, 0,
                                 reinterpret_cast<LPARAM>(call.args[2].c_str()), SMTO_ABORTIFHUNG,
                                 MessageTimeoutMs, &result))
            fail("could not type into the file-name field");
        button = IDOK;
    }
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
    waitUntilGone(dialog, "dialog " + quoted(title), call.options);
    Record("pressed").str("button", open ? "OK" : "Cancel").print();
    return 0;
}

int fileOpenCommand(const Call& call) { return fileDialogCommand(call, true); }
int fileCancelCommand(const Call& call) { return fileDialogCommand(call, false); }

struct Command {
    const char* name;
    std::size_t leastArgs;  // after the name
    std::size_t mostArgs;
    const char* synopsis;
    int (*run)(const Call&);
};

const Command Commands[] = {
    {"wait-window", 1, 1, "wait-window WIN", waitWindowCommand},
    {"exists", 1, 1, "exists WIN", existsCommand},
    {"wait-gone", 1, 1, "wait-gone WIN", waitGoneCommand},
    {"foreground", 0, 0, "foreground", foregroundCommand},
    {"list-controls", 1, 1, "list-controls WIN", listControlsCommand},
    {"control", 2, 2, "control WIN ID", controlCommand},
    {"wait-control", 2, 2, "wait-control WIN ID [--text T] [--enabled 0|1]", waitControlCommand},
    {"click", 2, 2, "click WIN ID", clickCommand},
    {"post-click", 2, 2, "post-click WIN ID", postClickCommand},
    {"send-click", 2, 2, "send-click WIN ID", sendClickCommand},
    {"close", 1, 1, "close WIN", closeCommand},
    {"send-close", 1, 1, "send-close WIN", sendCloseCommand},
    {"point", 1, 2, "point WIN [ID]", pointCommand},
    {"point-at", 2, 2, "point-at X Y", pointAtCommand},
    {"front", 1, 1, "front WIN", frontCommand},
    {"key", 2, 2, "key WIN|- VK [--hold MS] [--shift] [--ctrl] [--alt]", keyCommand},
    {"tab", 1, 1, "tab WIN [--shift] [--ctrl] [--alt] [--settle MS]", tabCommand},
    {"focus", 1, 1, "focus WIN", focusCommand},
    {"msgbox-read", 1, 1, "msgbox-read TITLE", messageBoxReadCommand},
    {"msgbox-ok", 1, 1, "msgbox-ok TITLE", messageBoxOkCommand},
    {"file-read", 1, 1, "file-read TITLE", fileReadCommand},
    {"file-open", 2, 2, "file-open TITLE PATH", fileOpenCommand},
    {"file-cancel", 1, 1, "file-cancel TITLE", fileCancelCommand},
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
        std::vector<std::string> words;
        try {
            words = splitWords(line);
        } catch (const Failure& failure) {
            report(failure.status, failure.message, true);
            continue;
        }
        if (!words.empty()) runWords(words, true);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc < 2) {
        std::fputs(UsageText, stdout);
        return StatusUsage;
    }
    if (argc == 2 && std::string(argv[1]) == "serve") return serve();
    return runWords(std::vector<std::string>(argv + 1, argv + argc), false);
}
