#include <windows.h>

#include "os/folder_tree.h"

namespace os {
namespace {

struct SearchTraits {
    using Handle = HANDLE;
    static Handle invalid() { return INVALID_HANDLE_VALUE; }
    static bool isValid(Handle h) { return h != INVALID_HANDLE_VALUE; }
    static void close(Handle h) { FindClose(h); }
};
using Search = Owned<SearchTraits>;

std::wstring wide(const std::string& text) {
    const int length =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &result[0], length);
    return result;
}

// The pattern of every name in the folder, in the extended-length form that has no
// 260-character limit.
std::wstring everyNameIn(const std::string& path) {
    const std::wstring given = wide(path.empty() ? std::string(".") : path);
    std::wstring full = given;
    if (given.rfind(L"\\\\?\\", 0) != 0) {
        const DWORD length = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
        if (length == 0) return std::wstring();
        full.assign(length, L'\0');
        const DWORD written = GetFullPathNameW(given.c_str(), length, &full[0], nullptr);
        if (written == 0 || written >= length) return std::wstring();
        full.resize(written);
        if (full.rfind(L"\\\\", 0) == 0 && full.rfind(L"\\\\.\\", 0) != 0)
            full = L"\\\\?\\UNC\\" + full.substr(2);
        else if (full.rfind(L"\\\\", 0) != 0)
            full = L"\\\\?\\" + full;
    }
    if (full.back() != L'\\') full += L'\\';
    return full + L'*';
}

FolderEntry inCodePage(const std::wstring& name) {
    FolderEntry entry;
    const int size = static_cast<int>(name.size());
    const int length =
        WideCharToMultiByte(CP_ACP, 0, name.data(), size, nullptr, 0, nullptr, nullptr);
    entry.name.assign(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, name.data(), size, &entry.name[0], length, nullptr, nullptr);
    entry.exact = wide(entry.name) == name;
    return entry;
}

}  // namespace

FileProblem listSubfolders(const std::string& path, std::vector<FolderEntry>& folders) {
    folders.clear();
    const std::wstring pattern = everyNameIn(path);
    if (pattern.empty()) return FileProblem::NotFound;
    WIN32_FIND_DATAW found{};
    Search search(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                   FindExSearchLimitToDirectories, nullptr, 0));
    if (!search) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return FileProblem::None;
        return error == ERROR_ACCESS_DENIED ? FileProblem::NoPermission : FileProblem::NotFound;
    }
    do {
        const std::wstring name = found.cFileName;
        // The search's limit to folders is a hint that a file system may ignore.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && name != L"." &&
            name != L"..")
            folders.push_back(inCodePage(name));
    } while (FindNextFileW(search.get(), &found));
    return GetLastError() == ERROR_NO_MORE_FILES ? FileProblem::None : FileProblem::IoError;
}

}  // namespace os
