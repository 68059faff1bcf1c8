// Drives the windows of another process the way a user would, for end-to-end tests.
// Build: x86_64-w64-mingw32-g++-posix -O2 -static ui_driver.cpp -o ui_driver.exe -luser32 -lgdi32

#include <windows.h>
// These need <windows.h> first.
#include <commctrl.h>
#include <commdlg.h>
#include <fcntl.h>
#include <io.h>
#include <psapi.h>

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

const char UsageText[] =
    "ui_driver: drives another process's windows for end-to-end tests.\n"
    "\n"
    "usage: ui_driver [OPTIONS] COMMAND ARGS...\n"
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
    "  close WIN                PostMessage WM_CLOSE\n"
    "  point WIN [ID]           move the mouse pointer (SendInput) to the centre of WIN,\n"
    "                           or of its control ID\n"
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
    "Records (record=KIND, then):\n"
    "  window      hwnd pid tid class title x y w h (outer, screen) client_x client_y (client\n"
    "              origin, screen) client_w client_h style exstyle enabled iconic foreground\n"
    "              owner matches\n"
    "  control     [index] hwnd id class text x y w h (in the parent's client area) style\n"
    "              exstyle enabled visible focus font font_known font_is_default_gui\n"
    "              font_height font_weight font_face [image, for SS_BITMAP/SS_ICON statics];\n"
    "              font_height is LOGFONT lfHeight, 0 when the control has no font; the font is\n"
    "              read by a short thread started in the window's process\n"
    "  focus       hwnd id class text active foreground [before before_id changed]\n"
    "  msgbox      hwnd pid title text buttons button_ids icon owner owner_title foreground\n"
    "  filedialog  hwnd pid title owner name_field_id name type [folder] [item_count items];\n"
    "              items are the names the dialog lists, joined by |\n"
    "  click, key, close, pressed, exists, gone: what was done\n"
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

constexpr UINT MessageTimeoutMs = 2000;
constexpr DWORD PollMs = 25;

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
    std::vector<std::string> args;
};

struct ProcessHandle {
    HANDLE h = nullptr;
    explicit ProcessHandle(HANDLE handle) : h(handle) {}
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;
    ~ProcessHandle() {
        if (h) CloseHandle(h);
    }
};

// Memory inside another process, for messages whose pointers the system does not marshal.
struct RemoteMemory {
    HANDLE process = nullptr;
    void* address = nullptr;
    RemoteMemory(HANDLE proc, SIZE_T size, DWORD protection = PAGE_READWRITE)
        : process(proc),
          address(VirtualAllocEx(proc, nullptr, size, MEM_COMMIT | MEM_RESERVE, protection)) {}
    RemoteMemory(const RemoteMemory&) = delete;
    RemoteMemory& operator=(const RemoteMemory&) = delete;
    ~RemoteMemory() {
        if (address) VirtualFreeEx(process, address, 0, MEM_RELEASE);
    }
};

struct Deadline {
    ULONGLONG end;
    explicit Deadline(DWORD ms) : end(GetTickCount64() + ms) {}
    bool passed() const { return GetTickCount64() >= end; }
};

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "ui_driver: %s\n", message.c_str());
    std::exit(1);
}

[[noreturn]] void usageError(const std::string& message) {
    std::fprintf(stderr, "ui_driver: %s (run without arguments for usage)\n", message.c_str());
    std::exit(2);
}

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

Options parseOptions(int argc, char** argv) {
    Options options;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (!optionsEnd && arg == "--") {
            optionsEnd = true;
            continue;
        }
        if (optionsEnd || arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
            options.args.push_back(arg);
            continue;
        }
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usageError("missing value after " + arg);
            return argv[++i];
        };
        if (arg == "--timeout") {
            options.timeoutMs = static_cast<DWORD>(numberArg(value(), "timeout"));
        } else if (arg == "--hold") {
            options.holdMs = static_cast<DWORD>(numberArg(value(), "hold time"));
        } else if (arg == "--settle") {
            options.settleMs = static_cast<DWORD>(numberArg(value(), "settle time"));
        } else if (arg == "--shift") {
            options.shift = true;
        } else if (arg == "--ctrl") {
            options.ctrl = true;
        } else if (arg == "--alt") {
            options.alt = true;
        } else if (arg == "--text") {
            options.text = value();
            options.hasText = true;
        } else if (arg == "--enabled") {
            options.enabled = numberArg(value(), "enabled state") != 0 ? 1 : 0;
        } else {
            usageError("unknown option: " + arg);
        }
    }
    return options;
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
    Deadline deadline(options.timeoutMs);
    for (;;) {
        std::vector<HWND> found = findWindows(query);
        if (!found.empty()) return found.front();
        if (deadline.passed())
            fail("timeout after " + std::to_string(options.timeoutMs) + " ms waiting for " +
                 describe(query));
        Sleep(PollMs);
    }
}

bool gone(HWND window) { return !IsWindow(window) || !IsWindowVisible(window); }

void waitUntilGone(HWND window, const Options& options, const std::string& what) {
    Deadline deadline(options.timeoutMs);
    while (!gone(window)) {
        if (deadline.passed())
            fail("timeout after " + std::to_string(options.timeoutMs) + " ms: " + what +
                 " is still open");
        Sleep(PollMs);
    }
}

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
    Deadline deadline(options.timeoutMs);
    for (;;) {
        if (HWND control = findDescendant(top, id)) return control;
        if (!IsWindow(top)) fail("window " + hex(top) + " went away");
        if (deadline.passed())
            fail("timeout: no control with id " + std::to_string(id) + " in window " + hex(top));
        Sleep(PollMs);
    }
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

struct FontInfo {
    bool known = false;  // the query ran, and the font, if any, could be read
    HFONT handle = nullptr;
    LOGFONTA logFont = {};
};

struct ThreadHandle {
    HANDLE h = nullptr;
    explicit ThreadHandle(HANDLE handle) : h(handle) {}
    ThreadHandle(const ThreadHandle&) = delete;
    ThreadHandle& operator=(const ThreadHandle&) = delete;
    ~ThreadHandle() {
        if (h) CloseHandle(h);
    }
};

// The parameter block of FontQueryCode; the offsets are baked into the code.
struct RemoteFontQuery {
    HWND control;
    void* sendMessage;
    void* getObject;
    HFONT font;
    LOGFONTA logFont;
};
static_assert(offsetof(RemoteFontQuery, sendMessage) == 8, "layout used by FontQueryCode");
static_assert(offsetof(RemoteFontQuery, getObject) == 16, "layout used by FontQueryCode");
static_assert(offsetof(RemoteFontQuery, font) == 24, "layout used by FontQueryCode");
static_assert(offsetof(RemoteFontQuery, logFont) == 32, "layout used by FontQueryCode");
static_assert(sizeof(LOGFONTA) == 60, "size passed by FontQueryCode");

// x86-64 thread routine, run in the control's process with rcx = RemoteFontQuery*:
//   font = SendMessageW(control, WM_GETFONT, 0, 0);
//   return font ? GetObjectA(font, 60, &logFont) : 0;
const unsigned char FontQueryCode[] = {
    0x53,                          // push rbx
    0x48, 0x83, 0xEC, 0x20,        // sub rsp, 0x20
    0x48, 0x89, 0xCB,              // mov rbx, rcx
    0x48, 0x8B, 0x0B,              // mov rcx, [rbx]
    0xBA, 0x31, 0x00, 0x00, 0x00,  // mov edx, WM_GETFONT
    0x45, 0x31, 0xC0,              // xor r8d, r8d
    0x45, 0x31, 0xC9,              // xor r9d, r9d
    0x48, 0x8B, 0x43, 0x08,        // mov rax, [rbx+8]
    0xFF, 0xD0,                    // call rax
    0x48, 0x89, 0x43, 0x18,        // mov [rbx+24], rax
    0x48, 0x85, 0xC0,              // test rax, rax
    0x74, 0x12,                    // jz done
    0x48, 0x89, 0xC1,              // mov rcx, rax
    0xBA, 0x3C, 0x00, 0x00, 0x00,  // mov edx, 60
    0x4C, 0x8D, 0x43, 0x20,        // lea r8, [rbx+32]
    0x48, 0x8B, 0x43, 0x10,        // mov rax, [rbx+16]
    0xFF, 0xD0,                    // call rax
    0x48, 0x83, 0xC4, 0x20,        // done: add rsp, 0x20
    0x5B,                          // pop rbx
    0xC3,                          // ret
};

// The code above calls user32 and gdi32 at our own addresses of them; that holds only
// where the target has loaded them at the same base, as Windows and Wine do.
bool loadedAtSameBase(HANDLE process, HMODULE local) {
    if (!local) return false;
    HMODULE modules[1024];
    DWORD needed = 0;
    if (!K32EnumProcessModules(process, modules, sizeof modules, &needed)) return false;
    for (DWORD i = 0; i < needed / sizeof(HMODULE) && i < 1024; ++i)
        if (modules[i] == local) return true;
    return false;
}

// Wine does not pass WM_GETFONT between processes, and a font handle means nothing outside
// its own process anyway, so the question is asked from a short thread inside the target.
FontInfo fontOf(HWND control) {
    FontInfo info;
    const DWORD access = PROCESS_CREATE_THREAD | PROCESS_QUERY_INFORMATION | PROCESS_VM_OPERATION |
                         PROCESS_VM_READ | PROCESS_VM_WRITE;
    ProcessHandle process(OpenProcess(access, FALSE, processOf(control)));
    HMODULE user32 = GetModuleHandleA("user32.dll");
    HMODULE gdi32 = GetModuleHandleA("gdi32.dll");
    if (!process.h || !loadedAtSameBase(process.h, user32) || !loadedAtSameBase(process.h, gdi32))
        return info;
    RemoteFontQuery query = {};
    query.control = control;
    query.sendMessage = reinterpret_cast<void*>(GetProcAddress(user32, "SendMessageW"));
    query.getObject = reinterpret_cast<void*>(GetProcAddress(gdi32, "GetObjectA"));
    RemoteMemory code(process.h, sizeof FontQueryCode, PAGE_EXECUTE_READWRITE);
    RemoteMemory data(process.h, sizeof query, PAGE_READWRITE);
    if (!code.address || !data.address ||
        !WriteProcessMemory(process.h, code.address, FontQueryCode, sizeof FontQueryCode,
                            nullptr) ||
        !WriteProcessMemory(process.h, data.address, &query, sizeof query, nullptr))
        return info;
    FlushInstructionCache(process.h, code.address, sizeof FontQueryCode);
    ThreadHandle thread(CreateRemoteThread(process.h, nullptr, 0,
                                           reinterpret_cast<LPTHREAD_START_ROUTINE>(code.address),
                                           data.address, 0, nullptr));
    if (!thread.h) return info;
    if (WaitForSingleObject(thread.h, MessageTimeoutMs) != WAIT_OBJECT_0) {
        // The thread may still run; its memory must outlive it.
        code.address = nullptr;
        data.address = nullptr;
        return info;
    }
    DWORD exitCode = 0;
    GetExitCodeThread(thread.h, &exitCode);
    if (!ReadProcessMemory(process.h, data.address, &query, sizeof query, nullptr)) return info;
    info.handle = query.font;
    info.known = !query.font || exitCode == sizeof(LOGFONTA);
    if (query.font && info.known) info.logFont = query.logFont;
    return info;
}

Record controlRecord(HWND control, long long index) {
    HWND parent = GetParent(control);
    RECT rect = {};
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    DWORD style = static_cast<DWORD>(GetWindowLongPtrA(control, GWL_STYLE));
    FontInfo font = fontOf(control);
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
        .num("focus", focusOfThread(threadOf(control)) == control ? 1 : 0)
        .raw("font", hex(reinterpret_cast<unsigned long long>(font.handle)))
        .num("font_known", font.known ? 1 : 0)
        .num("font_is_default_gui", font.handle && font.handle == GetStockObject(DEFAULT_GUI_FONT))
        .num("font_height", font.logFont.lfHeight)
        .num("font_weight", font.logFont.lfWeight)
        .str("font_face", font.logFont.lfFaceName);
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
    Deadline deadline(options.timeoutMs);
    for (;;) {
        if (isForeground(window)) {
            Sleep(50);
            if (isForeground(window)) return;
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
        if (deadline.passed()) {
            HWND now = GetForegroundWindow();
            fail("could not bring " + hex(window) + " " + quoted(storedText(window)) +
                 " to the front; foreground is " + hex(now) + " " + quoted(storedText(now)));
        }
        Sleep(PollMs);
    }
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
    Sleep(options.holdMs < 200 ? options.holdMs : 200);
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

// ---- dialogs ------------------------------------------------------------------------------

const char DialogClass[] = "#32770";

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

// CDM_GETFOLDERPATH and LVM_GETITEMTEXT carry pointers that are not marshalled, so their
// buffers live in the dialog's process.
bool dialogFolder(HWND dialog, std::string& folder) {
    ProcessHandle process(OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE,
                                      FALSE, processOf(dialog)));
    if (!process.h) return false;
    const SIZE_T size = 2 * MAX_PATH * sizeof(wchar_t);
    RemoteMemory remote(process.h, size);
    if (!remote.address) return false;
    std::vector<char> buffer(size, '\0');
    if (!WriteProcessMemory(process.h, remote.address, buffer.data(), size, nullptr)) return false;
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(dialog, CDM_GETFOLDERPATH, MAX_PATH,
                             reinterpret_cast<LPARAM>(remote.address), SMTO_ABORTIFHUNG,
                             MessageTimeoutMs, &result))
        return false;
    if (!ReadProcessMemory(process.h, remote.address, buffer.data(), size, nullptr)) return false;
    folder = fromPossiblyWide(buffer);
    return !folder.empty();
}

std::vector<std::string> listViewItems(HWND listView) {
    std::vector<std::string> items;
    DWORD_PTR count = 0;
    if (!SendMessageTimeoutW(listView, LVM_GETITEMCOUNT, 0, 0, SMTO_ABORTIFHUNG, MessageTimeoutMs,
                             &count))
        return items;
    ProcessHandle process(OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE,
                                      FALSE, processOf(listView)));
    if (!process.h) return items;
    const int textChars = 520;
    RemoteMemory remote(process.h, sizeof(LVITEMW) + textChars * sizeof(wchar_t));
    if (!remote.address) return items;
    wchar_t* remoteText =
        reinterpret_cast<wchar_t*>(static_cast<char*>(remote.address) + sizeof(LVITEMW));
    for (DWORD_PTR i = 0; i < count; ++i) {
        LVITEMW item = {};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(i);
        item.pszText = remoteText;
        item.cchTextMax = textChars;
        wchar_t empty = 0;
        if (!WriteProcessMemory(process.h, remote.address, &item, sizeof item, nullptr) ||
            !WriteProcessMemory(process.h, remoteText, &empty, sizeof empty, nullptr))
            break;
        DWORD_PTR length = 0;
        if (!SendMessageTimeoutW(listView, LVM_GETITEMTEXTW, i,
                                 reinterpret_cast<LPARAM>(remote.address), SMTO_ABORTIFHUNG,
                                 MessageTimeoutMs, &length))
            break;
        std::vector<char> text(textChars * sizeof(wchar_t), '\0');
        if (!ReadProcessMemory(process.h, remoteText, text.data(), text.size(), nullptr)) break;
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

void requireArgs(const Options& options, size_t count, const char* synopsis) {
    if (options.args.size() != count + 1) usageError(std::string("usage: ui_driver ") + synopsis);
}

int controlIdArg(const std::string& text) {
    return static_cast<int>(numberArg(text, "control id"));
}

int run(const Options& options) {
    const std::vector<std::string>& a = options.args;
    const std::string& command = a[0];

    if (command == "wait-window") {
        requireArgs(options, 1, "wait-window WIN");
        WindowQuery query = parseWindowQuery(a[1]);
        HWND window = waitForWindow(query, options);
        windowRecord(window, findWindows(query).size()).print();
    } else if (command == "exists") {
        requireArgs(options, 1, "exists WIN");
        std::vector<HWND> found = findWindows(parseWindowQuery(a[1]));
        if (found.empty()) {
            Record("exists").num("exists", 0).print();
            return 1;
        }
        Record("exists")
            .num("exists", 1)
            .handle("hwnd", found.front())
            .num("matches", static_cast<long long>(found.size()))
            .print();
    } else if (command == "wait-gone") {
        requireArgs(options, 1, "wait-gone WIN");
        WindowQuery query = parseWindowQuery(a[1]);
        Deadline deadline(options.timeoutMs);
        while (!findWindows(query).empty()) {
            if (deadline.passed())
                fail("timeout after " + std::to_string(options.timeoutMs) +
                     " ms: " + describe(query) + " is still there");
            Sleep(PollMs);
        }
        Record("gone").num("gone", 1).print();
    } else if (command == "foreground") {
        requireArgs(options, 0, "foreground");
        windowRecord(GetForegroundWindow(), 1).print();
    } else if (command == "list-controls") {
        requireArgs(options, 1, "list-controls WIN");
        HWND window = waitForWindow(parseWindowQuery(a[1]), options);
        long long index = 0;
        for (HWND child : directChildren(window)) controlRecord(child, index++).print();
    } else if (command == "control") {
        requireArgs(options, 2, "control WIN ID");
        HWND window = waitForWindow(parseWindowQuery(a[1]), options);
        controlRecord(waitForControl(window, controlIdArg(a[2]), options), -1).print();
    } else if (command == "wait-control") {
        requireArgs(options, 2, "wait-control WIN ID [--text T] [--enabled 0|1]");
        if (!options.hasText && options.enabled < 0)
            usageError("wait-control needs --text or --enabled");
        HWND window = waitForWindow(parseWindowQuery(a[1]), options);
        HWND control = waitForControl(window, controlIdArg(a[2]), options);
        Deadline deadline(options.timeoutMs);
        for (;;) {
            std::string text = controlText(control);
            int enabled = IsWindowEnabled(control) ? 1 : 0;
            if ((!options.hasText || text == options.text) &&
                (options.enabled < 0 || enabled == options.enabled))
                break;
            if (deadline.passed())
                fail("timeout after " + std::to_string(options.timeoutMs) + " ms: control " + a[2] +
                     " has text " + quoted(text) + " and enabled=" + std::to_string(enabled));
            Sleep(PollMs);
        }
        controlRecord(control, -1).print();
    } else if (command == "click" || command == "post-click") {
        requireArgs(options, 2, "click WIN ID");
        HWND window = waitForWindow(parseWindowQuery(a[1]), options);
        HWND control = waitForControl(window, controlIdArg(a[2]), options);
        Record record("click");
        record.handle("hwnd", control).num("id", GetDlgCtrlID(control));
        if (command == "post-click") {
            if (!PostMessageA(control, BM_CLICK, 0, 0)) fail("PostMessage BM_CLICK failed");
            record.str("method", "BM_CLICK");
        } else {
            if (IsWindowEnabled(window)) bringToFront(window, options);
            RECT rect = {};
            GetWindowRect(control, &rect);
            POINT centre = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
            HWND hit = WindowFromPoint(centre);
            mouseClick(centre, options);
            record.str("method", "mouse")
                .num("screen_x", centre.x)
                .num("screen_y", centre.y)
                .handle("hit", hit)
                .num("hit_is_control", hit == control ? 1 : 0)
                .num("control_enabled", IsWindowEnabled(control) ? 1 : 0)
                .num("window_enabled", IsWindowEnabled(window) ? 1 : 0);
        }
        record.print();
    } else if (command == "close") {
        requireArgs(options, 1, "close WIN");
        HWND window = waitForWindow(parseWindowQuery(a[1]), options);
        if (!PostMessageA(window, WM_CLOSE, 0, 0)) fail("PostMessage WM_CLOSE failed");
        Record("close").handle("hwnd", window).print();
    } else if (command == "point") {
        requireArgs(options, a.size() > 2 ? 2 : 1, "point WIN [ID]");
        HWND target = waitForWindow(parseWindowQuery(a[1]), options);
        if (a.size() > 2) target = waitForControl(target, controlIdArg(a[2]), options);
        RECT rect = {};
        GetWindowRect(target, &rect);
        POINT centre = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
        mouseMove(centre);
        Record("point")
            .num("screen_x", centre.x)
            .num("screen_y", centre.y)
            .handle("hit", WindowFromPoint(centre))
            .print();
    } else if (command == "front") {
        requireArgs(options, 1, "front WIN");
        WindowQuery query = parseWindowQuery(a[1]);
        HWND window = waitForWindow(query, options);
        bringToFront(window, options);
        windowRecord(window, findWindows(query).size()).print();
    } else if (command == "key") {
        requireArgs(options, 2, "key WIN|- VK [--hold MS] [--shift] [--ctrl] [--alt]");
        WORD vk = parseVirtualKey(a[2]);
        if (a[1] != "-") bringToFront(waitForWindow(parseWindowQuery(a[1]), options), options);
        HWND foreground = GetForegroundWindow();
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
    } else if (command == "tab") {
        requireArgs(options, 1, "tab WIN [--shift] [--ctrl] [--alt] [--settle MS]");
        HWND window = waitForWindow(parseWindowQuery(a[1]), options);
        bringToFront(window, options);
        HWND before = focusOfThread(threadOf(window));
        pressKey(VK_TAB, options);
        Deadline settle(options.settleMs);
        while (focusOfThread(threadOf(window)) == before && !settle.passed()) Sleep(PollMs);
        HWND after = focusOfThread(threadOf(window));
        focusRecord(window)
            .handle("before", before)
            .num("before_id", before ? GetDlgCtrlID(before) : 0)
            .num("changed", after != before ? 1 : 0)
            .print();
    } else if (command == "focus") {
        requireArgs(options, 1, "focus WIN");
        focusRecord(waitForWindow(parseWindowQuery(a[1]), options)).print();
    } else if (command == "msgbox-read" || command == "msgbox-ok") {
        requireArgs(options, 1, "msgbox-read TITLE");
        HWND dialog = waitForWindow(parseWindowQuery(a[1], DialogClass), options);
        messageBoxRecord(dialog).print();
        if (command == "msgbox-ok") {
            HWND ok = okButton(dialog);
            if (!ok) fail("message box " + quoted(a[1]) + " has no OK button");
            PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(ok), BN_CLICKED),
                         reinterpret_cast<LPARAM>(ok));
            waitUntilGone(dialog, options, "message box " + quoted(a[1]));
            Record("pressed").str("button", "OK").num("id", GetDlgCtrlID(ok)).print();
        }
    } else if (command == "file-read") {
        requireArgs(options, 1, "file-read TITLE");
        fileDialogRecord(waitForWindow(parseWindowQuery(a[1], DialogClass), options)).print();
    } else if (command == "file-open" || command == "file-cancel") {
        bool open = command == "file-open";
        requireArgs(options, open ? 2 : 1, open ? "file-open TITLE PATH" : "file-cancel TITLE");
        HWND dialog = waitForWindow(parseWindowQuery(a[1], DialogClass), options);
        fileDialogRecord(dialog).print();
        int button = IDCANCEL;
        if (open) {
            HWND edit = fileNameEdit(dialog);
            if (!edit) fail("dialog " + quoted(a[1]) + " has no file-name field (0x47c or 0x480)");
            DWORD_PTR result = 0;
            if (!SendMessageTimeoutA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(a[2].c_str()),
                                     SMTO_ABORTIFHUNG, MessageTimeoutMs, &result))
                fail("could not type into the file-name field");
            button = IDOK;
        }
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
        Deadline deadline(options.timeoutMs);
        while (!gone(dialog)) {
            if (deadline.passed())
                fail("dialog " + quoted(a[1]) + " is still open" + ownedDialogTexts(dialog));
            Sleep(PollMs);
        }
        Record("pressed").str("button", open ? "OK" : "Cancel").print();
    } else {
        usageError("unknown command: " + command);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    Options options = parseOptions(argc, argv);
    if (options.args.empty()) {
        std::fputs(UsageText, stdout);
        return 2;
    }
    return run(options);
}
