#include "os/virtual_store.h"

#include <algorithm>

namespace os {
namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

char foldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return foldCase(x) == foldCase(y);
           });
}

// A path on a drive: its letter and the names from the drive's root down.
struct DrivePath {
    char drive = 0;
    std::vector<std::string> names;
};

std::optional<DrivePath> drivePath(const std::string& path) {
    std::size_t at = 0;
    // "\\?\C:\" and "\\.\C:\" name the same files as "C:\".
    if (path.size() >= 4 && isSeparator(path[0]) && isSeparator(path[1]) &&
        (path[2] == '?' || path[2] == '.') && isSeparator(path[3]))
        at = 4;
    const char letter = path.size() > at ? foldCase(path[at]) : '\0';
    if (path.size() < at + 3 || letter < 'a' || letter > 'z' || path[at + 1] != ':' ||
        !isSeparator(path[at + 2]))
        return std::nullopt;
    DrivePath result;
    result.drive = letter;
    for (std::size_t start = at + 3; start <= path.size();) {
        const std::size_t end = std::find_if(path.begin() + static_cast<std::ptrdiff_t>(start),
                                             path.end(), isSeparator) -
                                path.begin();
        const std::string name = path.substr(start, end - start);
        if (name == "..") {
            if (!result.names.empty()) result.names.pop_back();
        } else if (!name.empty() && name != ".") {
            result.names.push_back(name);
        }
        start = end + 1;
    }
    return result;
}

// Whether `inner` is `outer` or lies beneath it.
bool within(const DrivePath& inner, const DrivePath& outer) {
    return inner.drive == outer.drive && inner.names.size() >= outer.names.size() &&
           std::equal(outer.names.begin(), outer.names.end(), inner.names.begin(), sameName);
}

bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

}  // namespace

std::string realPath(const std::string& finalPath, const std::string& rootLocation,
                     const std::vector<std::string>& missing) {
    std::string path = finalPath;
    if (startsWith(path, "\\\\?\\UNC\\"))
        path = "\\" + path.substr(7);
    else if (startsWith(path, "\\\\?\\") || startsWith(path, "\\\\.\\"))
        path.erase(0, 4);
    const char letter = path.empty() ? '\0' : foldCase(path[0]);
    if (!rootLocation.empty() && path.size() >= 2 && letter >= 'a' && letter <= 'z' &&
        path[1] == ':') {
        std::size_t rest = 2;
        while (rest < path.size() && isSeparator(path[rest])) ++rest;
        std::string moved = rootLocation;
        while (!moved.empty() && isSeparator(moved.back())) moved.pop_back();
        if (rest < path.size()) moved += "\\" + path.substr(rest);
        path = moved;
    }
    for (const std::string& name : missing) {
        if (!path.empty() && !isSeparator(path.back())) path += '\\';
        path += name;
    }
    return path;
}

std::optional<std::string> virtualStorePath(const std::string& path,
                                            const VirtualStoreFolders& folders) {
    const std::optional<DrivePath> file = drivePath(path);
    if (!file || folders.localAppData.empty()) return std::nullopt;
    std::string store = folders.localAppData;
    while (!store.empty() && isSeparator(store.back())) store.pop_back();
    store += "\\VirtualStore";
    const std::optional<DrivePath> storeFolder = drivePath(store);
    if (storeFolder && within(*file, *storeFolder)) return std::nullopt;

    for (const std::string& folder : folders.protectedFolders) {
        const std::optional<DrivePath> protectedFolder = drivePath(folder);
        if (!protectedFolder || file->names.size() == protectedFolder->names.size() ||
            !within(*file, *protectedFolder))
            continue;
        for (const std::string& name : file->names) store += "\\" + name;
        return store;
    }
    return std::nullopt;
}

}  // namespace os
