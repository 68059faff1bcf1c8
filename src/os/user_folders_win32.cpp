#include <windows.h>
// These need the types of windows.h first.
#include <knownfolders.h>
#include <shlobj.h>

#include <ctime>
#include <map>

#include "os/user_folders.h"
#include "os/win32_handles.h"

namespace os {

namespace {

std::wstring environmentOf(const wchar_t* name) {
    const DWORD length = GetEnvironmentVariableW(name, nullptr, 0);
    if (length == 0) return std::wstring();
    std::wstring value(length, L'\0');
    const DWORD written = GetEnvironmentVariableW(name, &value[0], length);
    value.resize(written < length ? written : 0);
    return value;
}

// Wine's own calls between its two spellings of a path, which only Wine's kernel32 has;
// the answers are the process heap's.
struct WineNames {
    char*(__cdecl* toUnix)(const wchar_t*) = nullptr;
    wchar_t*(__cdecl* toDos)(const char*) = nullptr;
    bool present = false;
};

const WineNames& wineNames() {
    static const WineNames names = [] {
        WineNames found;
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        if (ntdll == nullptr || kernel == nullptr ||
            GetProcAddress(ntdll, "wine_get_version") == nullptr)
            return found;
        found.toUnix = reinterpret_cast<decltype(found.toUnix)>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")));
        found.toDos = reinterpret_cast<decltype(found.toDos)>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_dos_file_name")));
        found.present = found.toUnix != nullptr && found.toDos != nullptr;
        return found;
    }();
    return names;
}

// The Unix spelling of a Windows path, in the Unix system's bytes; empty when Wine has none
// (a folder on the way is not there).
std::string unixNameOf(const std::wstring& path) {
    if (!wineNames().present || path.empty()) return std::string();
    char* name = wineNames().toUnix(path.c_str());
    const std::string unix = name != nullptr ? name : "";
    HeapFree(GetProcessHeap(), 0, name);
    return unix;
}

// The Windows spelling of a Unix path: a drive's ("Z:\..."), or "\\?\unix\..." where no
// drive reaches it.
std::wstring dosNameOf(const std::string& unix) {
    if (!wineNames().present || unix.empty()) return std::wstring();
    wchar_t* name = wineNames().toDos(unix.c_str());
    const std::wstring dos = name != nullptr ? name : L"";
    HeapFree(GetProcessHeap(), 0, name);
    return dos;
}

std::wstring withoutNtPrefix(const std::wstring& path) {
    return path.rfind(L"\\??\\", 0) == 0 || path.rfind(L"\\\\?\\", 0) == 0 ? path.substr(4) : path;
}

// Where the Unix user keeps the state of programs: $XDG_STATE_HOME when it is an absolute
// path, as the native tarvik-cli reads it, or ~/.local/state. Wine hands a Windows program
// the Unix environment but for HOME, whose folder it gives as WINEHOMEDIR ("\??\Z:\home\p").
std::string unixStateHome() {
    const std::string state = toUtf8(environmentOf(L"XDG_STATE_HOME"));
    if (!state.empty() && state[0] == '/') return state;
    const std::wstring home = withoutNtPrefix(environmentOf(L"WINEHOMEDIR"));
    const std::string unixHome = home.empty() ? std::string() : unixNameOf(L"\\\\?\\" + home);
    if (unixHome.empty() || unixHome[0] != '/') return std::string();
    return unixHome + "/.local/state";
}

std::string extendedUtf8(const std::wstring& path) {
    if (path.rfind(L"\\\\?\\", 0) == 0) return toUtf8(path);
    if (path.rfind(L"\\\\", 0) == 0) return "\\\\?\\UNC\\" + toUtf8(path.substr(2));
    return "\\\\?\\" + toUtf8(path);
}

std::string localAppDataFolder() {
    PWSTR wide = nullptr;
    std::string folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &wide)) &&
        wide != nullptr && wide[0] != L'\0')
        // The extended form in UTF-8, which the file layer takes whatever the code page
        // can spell of the player's name.
        folder = extendedUtf8(wide) + "\\Tarvik";
    CoTaskMemFree(wide);
    return folder;
}

// The final path of an existing file or folder, every link followed (Wine follows Unix
// links); empty when it cannot be opened.
std::wstring finalPathOf(const std::wstring& path) {
    const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::wstring();
    std::wstring final(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(file, &final[0], static_cast<DWORD>(final.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length >= final.size()) {
        final.assign(length + 1, L'\0');
        length = GetFinalPathNameByHandleW(file, &final[0], static_cast<DWORD>(final.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    CloseHandle(file);
    final.resize(length < final.size() ? length : 0);
    return final;
}

wchar_t upper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c; }

// The real Unix folder of the drive `letter`. Wine spells a path on any drive but the one
// of the Unix root through the prefix's link for the drive ("<prefix>/dosdevices/c:/..."),
// which the native tarvik-cli never sees; the prefix's own drive is "<prefix>/drive_c", and
// Wine, which tells a drive's folder by its device and inode, confirms it.
std::string realDriveFolder(wchar_t letter) {
    static std::map<wchar_t, std::string> known;
    const auto found = known.find(letter);
    if (found != known.end()) return found->second;
    std::string& folder = known[letter];
    const std::wstring prefix = withoutNtPrefix(environmentOf(L"WINECONFIGDIR"));
    if (prefix.empty()) return folder;
    // The prefix's folder through the links on its way, on the Unix root's drive.
    const std::string realPrefix = unixNameOf(finalPathOf(L"\\\\?\\" + prefix));
    if (realPrefix.empty() || realPrefix[0] != '/' ||
        realPrefix.find("/dosdevices/") != std::string::npos)
        return folder;
    const char lower = static_cast<char>(upper(letter) - L'A' + 'a');
    const std::string candidate = realPrefix + "/drive_" + lower;
    const std::wstring drive = withoutNtPrefix(dosNameOf(candidate));
    const std::wstring root = std::wstring(1, letter) + L":\\";
    if (drive.size() == root.size() && upper(drive[0]) == upper(letter) &&
        drive.substr(1) == L":\\")
        folder = candidate;
    return folder;
}

}  // namespace

bool underWine() { return wineNames().present; }

std::string wineUnixPath(const std::string& target) {
    if (!underWine()) return std::string();
    const std::wstring path = toWide(target, CP_UTF8);
    std::string unix = unixNameOf(path);
    if (unix.empty() || unix[0] != '/') return std::string();
    const std::wstring bare = withoutNtPrefix(path);
    if (bare.size() < 3 || bare[1] != L':' || bare[2] != L'\\') return unix;
    if (upper(bare[0]) < L'A' || upper(bare[0]) > L'Z') return unix;
    std::string driveUnix = unixNameOf(L"\\\\?\\" + bare.substr(0, 3));
    while (driveUnix.size() > 1 && driveUnix.back() == '/') driveUnix.pop_back();
    const std::size_t length = driveUnix.size();
    if (driveUnix.find("/dosdevices/") == std::string::npos ||
        unix.compare(0, length, driveUnix) != 0 || (unix.size() > length && unix[length] != '/'))
        return unix;
    const std::string real = realDriveFolder(upper(bare[0]));
    // A drive whose folder Wine does not confirm keeps the spelling through its link: one
    // history for the Windows programs, which the native tarvik-cli does not share.
    if (real.empty()) return unix;
    return real + unix.substr(length);
}

std::string earlierStateFolder() { return underWine() ? localAppDataFolder() : std::string(); }

std::string userStateFolder() {
    if (underWine()) {
        const std::string state = unixStateHome();
        const std::wstring dos = state.empty() ? std::wstring() : dosNameOf(state + "/tarvik");
        if (!dos.empty()) return extendedUtf8(dos);
    }
    return localAppDataFolder();
}

std::int64_t secondsNow() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::string localTimeText(std::int64_t seconds) {
    const std::time_t moment = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_s(&local, &moment);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::int64_t localDay(std::int64_t seconds) {
    const std::time_t moment = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_s(&local, &moment);
    std::tm utc{};
    gmtime_s(&utc, &moment);
    // The local clock's lead on UTC, from the two readings of one moment.
    const std::int64_t lead = (local.tm_yday - utc.tm_yday) * 86400LL +
                              (local.tm_hour - utc.tm_hour) * 3600LL +
                              (local.tm_min - utc.tm_min) * 60LL;
    const std::int64_t wrapped = lead > 43 * 3600    ? lead - 365 * 86400LL
                                 : lead < -43 * 3600 ? lead + 365 * 86400LL
                                                     : lead;
    return (seconds + wrapped) / 86400;
}

}  // namespace os
