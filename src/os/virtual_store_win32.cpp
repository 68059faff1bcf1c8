#include <windows.h>
// These need the types of windows.h first.
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdint>
#include <vector>

#include "os/virtual_store.h"
#include "os/win32_handles.h"

namespace os {
namespace {

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD FolderAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
// Drives mapped onto folders of drives that are mapped onto folders in turn: more of them
// than this in a row are taken for a loop.
constexpr int MostDriveHops = 8;

// `wide` in the code page; false when the code page cannot spell it, since no file would
// open under a misspelt name.
bool fromWide(const std::wstring& wide, UINT codePage, std::string& text) {
    text.clear();
    if (wide.empty()) return true;
    BOOL misspelt = FALSE;
    BOOL* const lossy = codePage == CP_UTF8 ? nullptr : &misspelt;
    const int length = WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, lossy);
    text.assign(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), &text[0], length,
                        nullptr, lossy);
    return length > 0 && !misspelt;
}

std::string toUtf8(const std::wstring& wide) {
    std::string text;
    fromWide(wide, CP_UTF8, text);
    return text;
}

std::wstring knownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path != nullptr) folder = path;
    CoTaskMemFree(path);
    return folder;
}

// The absolute extended-length form of a path; one in extended or device form is taken
// as it is.
std::wstring fullPath(const std::wstring& path) {
    if (path.empty()) return std::wstring();
    const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0) return std::wstring();
    std::wstring full(length, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), length, &full[0], nullptr);
    if (written == 0 || written >= length) return std::wstring();
    full.resize(written);
    if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) return full;
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// Opens a file or folder to look at it, disturbing nobody.
KernelHandle openToLook(const std::wstring& path, DWORD access = FILE_READ_ATTRIBUTES) {
    return KernelHandle(CreateFileW(path.c_str(), access, ShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// The drive root that a final path begins at ("\\?\G:\"); empty for any other path.
std::wstring driveRootOf(const std::wstring& path) {
    if (path.size() < 6 || path.compare(0, 4, L"\\\\?\\") != 0 || path[5] != L':' ||
        (path.size() > 6 && path[6] != L'\\'))
        return std::wstring();
    const wchar_t letter = path[4];
    if (!((letter >= L'A' && letter <= L'Z') || (letter >= L'a' && letter <= L'z')))
        return std::wstring();
    return path.substr(0, 6) + L"\\";
}

// Hands `each` the name, file number and attributes of the entries of an open folder, in
// the system's order, until it answers true; `firstFew` reads only the first few, which
// are "." and ".." where the folder lists them (Wine looks at every entry it hands over).
template <typename Each>
void eachEntry(HANDLE folder, bool firstFew, Each each) {
    alignas(8) unsigned char buffer[16384];
    const DWORD size = firstFew ? 3 * (sizeof(FILE_ID_BOTH_DIR_INFO) + 8) : sizeof buffer;
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    while (GetFileInformationByHandleEx(folder, kind, buffer, size)) {
        kind = FileIdBothDirectoryInfo;
        for (std::size_t at = 0;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + at);
            const std::wstring name(entry->FileName, entry->FileNameLength / sizeof(WCHAR));
            if (each(name, static_cast<std::uint64_t>(entry->FileId.QuadPart),
                     entry->FileAttributes))
                return;
            if (entry->NextEntryOffset == 0) break;
            at += entry->NextEntryOffset;
        }
        if (firstFew) return;
    }
}

// Drive roots whose place is known, and the place: empty for a drive's own root.
struct KnownRoot {
    std::wstring root;
    std::string location;
};
using KnownRoots = std::vector<KnownRoot>;

struct Located {
    std::string path;    // where the file really is, UTF-8; empty when it cannot be told
    std::wstring root;   // the drive root its final path begins at, if any
    std::string rootAt;  // where that root really is; empty: it is the drive's own
};

Located locate(HANDLE file, const std::vector<std::string>& missing, const KnownRoots& known,
               int hops);

// Where the drive root `root` ("\\?\G:\") really is, in UTF-8; empty where it is a drive's
// own root. Under Wine a drive letter may be mapped onto a folder of another drive (as
// subst maps one on Windows), and Wine then names every file beneath that folder by the
// mapped letter, also when it was opened through the other drive. Such a root lists
// "..", its parent, as any folder does; the root of a volume lists none (Windows), nor
// does a drive whose parent Wine hides (its own prefix) or that lies on another device
// (a file number of 0). Wine opens the parent by its file number from the root, and the
// root's name there is the entry with the root's own number.
std::string rootLocation(const std::wstring& root, const KnownRoots& known, int hops) {
    for (const KnownRoot& entry : known)
        if (CompareStringOrdinal(entry.root.c_str(), -1, root.c_str(), -1, TRUE) == CSTR_EQUAL)
            return entry.location;
    if (hops <= 0) return std::string();
    const KernelHandle folder = openToLook(root, FolderAccess);
    if (!folder) return std::string();
    std::uint64_t self = 0;
    std::uint64_t parent = 0;
    eachEntry(folder.get(), true, [&](const std::wstring& name, std::uint64_t number, DWORD) {
        if (name == L".") self = number;
        if (name == L"..") parent = number;
        return self != 0 && parent != 0;
    });
    if (self == 0 || parent == 0 || parent == self) return std::string();
    FILE_ID_DESCRIPTOR id{};
    id.dwSize = sizeof id;
    id.Type = FileIdType;
    id.FileId.QuadPart = static_cast<LONGLONG>(parent);
    const KernelHandle above(OpenFileById(folder.get(), &id, FolderAccess, ShareAll, nullptr,
                                          FILE_FLAG_BACKUP_SEMANTICS));
    if (!above) return std::string();
    std::wstring name;
    // A link beside it that leads to it shows the root's number too (Wine), or a number of
    // its own (Windows); it is passed over by its mark.
    eachEntry(above.get(), false,
              [&](const std::wstring& entry, std::uint64_t number, DWORD attributes) {
                  if (number != self || entry == L"." || entry == L".." ||
                      (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
                      return false;
                  name = entry;
                  return true;
              });
    if (name.empty()) return std::string();
    return locate(above.get(), {toUtf8(name)}, known, hops - 1).path;
}

Located locate(HANDLE file, const std::vector<std::string>& missing, const KnownRoots& known,
               int hops) {
    Located found;
    const std::wstring final = finalPathOf(file);
    if (final.empty()) return found;
    found.root = driveRootOf(final);
    if (!found.root.empty()) found.rootAt = rootLocation(found.root, known, hops);
    found.path = realPath(toUtf8(final), found.rootAt, missing);
    return found;
}

// Where the file at the full path `full` really is: the nearest part of the path that
// opens, and the names beneath it that are not there yet. Where the system cannot tell
// the final path of what opens (a RAM drive that bypasses the volume manager), that part
// is taken as it was named.
Located locatePath(const std::wstring& full, const KnownRoots& known) {
    std::vector<std::string> missing;
    std::wstring path = full;
    for (;;) {
        const KernelHandle file = openToLook(path);
        if (file) {
            const std::vector<std::string> beneath(missing.rbegin(), missing.rend());
            Located found = locate(file.get(), beneath, known, MostDriveHops);
            if (found.path.empty()) found.path = realPath(toUtf8(path), std::string(), beneath);
            return found;
        }
        const std::size_t slash = path.find_last_of(L'\\');
        if (slash == std::wstring::npos || slash < 4 || slash + 1 == path.size()) return Located{};
        missing.push_back(toUtf8(path.substr(slash + 1)));
        path.erase(path[slash - 1] == L':' ? slash + 1 : slash);
    }
}

// What stays as it is for a run: the system's folders, where they really are, and the
// drive roots they lie on.
struct SystemPlaces {
    VirtualStoreFolders folders;
    KnownRoots roots;
};

SystemPlaces systemPlaces() {
    SystemPlaces places;
    const auto place = [&places](const std::wstring& folder) {
        const Located found = locatePath(fullPath(folder), places.roots);
        if (found.path.empty()) return toUtf8(folder);
        bool known = found.root.empty();
        for (const KnownRoot& entry : places.roots) known = known || entry.root == found.root;
        if (!known) places.roots.push_back({found.root, found.rootAt});
        return found.path;
    };
    const KNOWNFOLDERID* const protectedFolders[] = {&FOLDERID_ProgramFiles,
                                                     &FOLDERID_ProgramFilesX86,
                                                     &FOLDERID_ProgramData, &FOLDERID_Windows};
    for (const KNOWNFOLDERID* id : protectedFolders) {
        const std::wstring folder = knownFolder(*id);
        if (!folder.empty()) places.folders.protectedFolders.push_back(place(folder));
    }
    const std::wstring localAppData = knownFolder(FOLDERID_LocalAppData);
    if (!localAppData.empty()) places.folders.localAppData = place(localAppData);
    return places;
}

}  // namespace

VirtualStoreFolders systemVirtualStoreFolders() { return systemPlaces().folders; }

std::string realLocation(const std::string& path) {
    return locatePath(fullPath(toWide(path, CP_ACP)), KnownRoots()).path;
}

std::optional<std::string> systemVirtualStorePath(const std::string& path) {
    const std::wstring full = fullPath(toWide(path, CP_ACP));
    // A network path is never virtualised: it is not looked at.
    if (full.empty() || full.rfind(L"\\\\?\\UNC\\", 0) == 0) return std::nullopt;
    // The known folders and their drives stay as they are for the run; asking the shell and
    // the file system for them at every write would cost each F5 several calls more.
    static const SystemPlaces places = systemPlaces();
    const std::string located = locatePath(full, places.roots).path;
    const std::optional<std::string> store = virtualStorePath(located, places.folders);
    std::string spelt;
    if (!store || !fromWide(toWide(*store, CP_UTF8), CP_ACP, spelt)) return std::nullopt;
    return spelt;
}

}  // namespace os
