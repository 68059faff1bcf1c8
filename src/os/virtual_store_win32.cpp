#include <windows.h>
// These need the types of windows.h first.
#include <knownfolders.h>
#include <shlobj.h>

#include "os/virtual_store.h"

namespace os {
namespace {

// A known folder in the system's code page; empty when the system has no such folder or
// the code page cannot spell its path, since no file would open under a misspelt one.
std::string knownFolder(REFKNOWNFOLDERID id) {
    PWSTR wide = nullptr;
    std::string path;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &wide)) && wide != nullptr) {
        const int length = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
        BOOL misspelt = FALSE;
        if (length > 1) {
            path.assign(static_cast<std::size_t>(length), '\0');
            WideCharToMultiByte(CP_ACP, 0, wide, -1, &path[0], length, nullptr, &misspelt);
            path.resize(static_cast<std::size_t>(length) - 1);
        }
        if (misspelt) path.clear();
    }
    CoTaskMemFree(wide);
    return path;
}

}  // namespace

VirtualStoreFolders systemVirtualStoreFolders() {
    VirtualStoreFolders folders;
    const KNOWNFOLDERID* const protectedFolders[] = {&FOLDERID_ProgramFiles,
                                                     &FOLDERID_ProgramFilesX86,
                                                     &FOLDERID_ProgramData, &FOLDERID_Windows};
    for (const KNOWNFOLDERID* id : protectedFolders) {
        std::string folder = knownFolder(*id);
        if (!folder.empty()) folders.protectedFolders.push_back(std::move(folder));
    }
    folders.localAppData = knownFolder(FOLDERID_LocalAppData);
    return folders;
}

}  // namespace os
