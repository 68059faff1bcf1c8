#include <windows.h>
// These need the types of windows.h first.
#include <aclapi.h>
#include <sddl.h>
#include <winternl.h>

#include <algorithm>
#include <map>
#include <vector>

#include "os/file_access.h"
#include "os/interruption.h"
#include "os/user_folders.h"
#include "os/virtual_store.h"
#include "os/win32_handles.h"

// Paths come in as the system's single-byte code page. Inside the safe write they are
// held as UTF-8 extended-length paths ("\\?\C:\..."): nothing is lost to the code page,
// and a temporary name beside a track deep in its folders never meets the 260-character
// limit of the ANSI calls.

namespace os {
namespace {

HANDLE native(NativeHandle h) { return reinterpret_cast<HANDLE>(h); }
NativeHandle own(HANDLE h) {
    return h == INVALID_HANDLE_VALUE || h == nullptr ? InvalidHandle
                                                     : reinterpret_cast<NativeHandle>(h);
}

// The attributes that make a file what it is to the player and to Windows, and that a
// replacement therefore carries over.
constexpr DWORD KeptAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                 FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A file held by a scanner or by another tool's read for a moment is waited for briefly.
constexpr int ReadAttempts = 6;
constexpr int ReadRetryPauseMs = 50;

// `denied` is what a refusal for lack of rights means where it happened: on the file
// itself it is the file's permission, on a new name it is the folder's.
FileProblem problemOf(DWORD error, FileProblem denied = FileProblem::NoPermission) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
            return FileProblem::NotFound;
        case ERROR_FILENAME_EXCED_RANGE:
            return FileProblem::NameTooLong;
        case ERROR_ACCESS_DENIED:
            return denied;
        case ERROR_WRITE_PROTECT:
            return FileProblem::ReadOnly;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return FileProblem::DiskFull;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return FileProblem::HeldByAnotherProgram;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return FileProblem::AlreadyExists;
        default:
            return FileProblem::IoError;
    }
}

// A path as the system spells it: the code page, or for the UTF-8 extended-length form that
// inspect gives (and that the safe write hands back to every step) UTF-8, which a name in
// the code page almost never is.
std::wstring decodePath(const std::string& path) {
    if (path.rfind("\\\\?\\", 0) == 0) {
        const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                                               static_cast<int>(path.size()), nullptr, 0);
        if (length > 0) {
            std::wstring wide(static_cast<std::size_t>(length), L'\0');
            MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                                static_cast<int>(path.size()), &wide[0], length);
            return wide;
        }
    }
    return toWide(path, CP_ACP);
}

// The absolute extended-length form of a path; empty when it has none. A path already in
// extended ("\\?\") or device ("\\.\") form is taken as it is.
std::wstring extendedPath(const std::string& path) {
    const std::wstring given = decodePath(path);
    if (given.empty()) return std::wstring();
    if (given.rfind(L"\\\\?\\", 0) == 0) return given;
    const DWORD length = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (length == 0) return std::wstring();
    std::wstring full(length, L'\0');
    const DWORD written = GetFullPathNameW(given.c_str(), length, &full[0], nullptr);
    if (written == 0 || written >= length) return std::wstring();
    full.resize(written);
    if (full.rfind(L"\\\\.\\", 0) == 0 || full.rfind(L"\\\\?\\", 0) == 0) return full;
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// The primitives of the safe write take the UTF-8 form that inspect gives.
std::wstring fromTarget(const std::string& target) { return toWide(target, CP_UTF8); }

// The owner of an open file as the bytes of its SID; empty where the system keeps none
// (a FAT drive), so that there is nothing to lose. Under Wine a file of another Unix
// user has an owner of its own.
std::vector<std::uint8_t> ownerOf(HANDLE file) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, &descriptor) != ERROR_SUCCESS)
        return {};
    std::vector<std::uint8_t> bytes;
    if (owner != nullptr && IsValidSid(owner)) {
        const auto* first = static_cast<const std::uint8_t*>(owner);
        bytes.assign(first, first + GetLengthSid(owner));
    }
    LocalFree(descriptor);
    return bytes;
}

// The owner of an open file (as ownerOf) and whether its access list is its own rather than
// what its folder gives every new file: inheritance turned off, or entries beside the
// inherited ones. A list without the auto-inherited mark was made, not inherited, and a new
// file beside it gets one made the same way: Windows makes it from the creator's defaults
// where the folder gives nothing to inherit, and Wine makes it from the Unix mode for every
// file. One question to the system for both: under Wine each is a round trip.
void securityOf(HANDLE file, std::vector<std::uint8_t>& ownerBytes, bool& ownAccessEntries) {
    PSID owner = nullptr;
    PACL entries = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ownerBytes.clear();
    ownAccessEntries = false;
    if (GetSecurityInfo(file, SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &entries, nullptr, &descriptor) != ERROR_SUCCESS)
        return;
    if (owner != nullptr && IsValidSid(owner)) {
        const auto* first = static_cast<const std::uint8_t*>(owner);
        ownerBytes.assign(first, first + GetLengthSid(owner));
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (GetSecurityDescriptorControl(descriptor, &control, &revision)) {
        ownAccessEntries = (control & SE_DACL_PROTECTED) != 0;
        for (DWORD i = 0; !ownAccessEntries && (control & SE_DACL_AUTO_INHERITED) &&
                          entries != nullptr && i < entries->AceCount;
             ++i) {
            void* entry = nullptr;
            ownAccessEntries =
                GetAce(entries, i, &entry) &&
                (static_cast<const ACE_HEADER*>(entry)->AceFlags & INHERITED_ACE) == 0;
        }
    }
    LocalFree(descriptor);
}

// The serial number of the volume a file is on, asked once per drive in a run: Wine asks
// its mount manager for it, a round trip to another process, at every call.
std::uint64_t volumeSerialOf(HANDLE file, const std::wstring& finalPath) {
    static std::map<std::wstring, DWORD> known;
    std::wstring root = finalPath.substr(0, finalPath.find(L'\\', 4) + 1);
    if (finalPath.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        const std::size_t share = finalPath.find(L'\\', 8);
        root = finalPath.substr(0, finalPath.find(L'\\', share + 1) + 1);
    }
    const auto found = known.find(root);
    if (found != known.end() && !root.empty()) return found->second;
    DWORD serial = 0;
    GetVolumeInformationByHandleW(file, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0);
    if (!root.empty()) known[root] = serial;
    return serial;
}

enum class NameHolds { Nothing, LinkToNothing, SomethingNew };
NameHolds whatTheNameHolds(const std::wstring& path);

FileProblem inspect(const std::string& path, FileFacts& facts) {
    facts = FileFacts{};
    const std::wstring given = extendedPath(path);
    if (given.empty()) return FileProblem::NotFound;
    FileHandle file;
    // A name that another process makes between the looks is looked at again.
    for (int attempt = 0; attempt < 3 && !file; ++attempt) {
        // Attributes and owner only, and every kind of sharing, so that nobody is
        // disturbed; the backup flag lets a folder open too, so that it can be told apart.
        file.reset(own(CreateFileW(given.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL, ShareAll,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
        if (file) break;
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) return problemOf(error);
        switch (whatTheNameHolds(given)) {
            case NameHolds::Nothing:
                facts.target = toUtf8(given);  // nothing there yet: a new file
                return FileProblem::None;
            case NameHolds::LinkToNothing:
                // A link that leads nowhere is not made to lead somewhere by a write.
                return FileProblem::NotFound;
            case NameHolds::SomethingNew:
                break;
        }
    }
    if (!file) return FileProblem::NotFound;
    // The file's own facts, each of which the system answers from the open file; the one
    // call for them all (GetFileInformationByHandle) asks for the volume's serial too, which
    // costs Wine a round trip to another process.
    const HANDLE handle = native(file.get());
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    IO_STATUS_BLOCK status{};
    FILE_INTERNAL_INFORMATION index{};
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
        !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) ||
        NtQueryInformationFile(handle, &status, &index, sizeof index,
                               static_cast<FILE_INFORMATION_CLASS>(FileInternalInformation)) != 0)
        return FileProblem::IoError;
    const DWORD attributes = basic.FileAttributes;
    facts.exists = true;
    facts.regular = GetFileType(handle) == FILE_TYPE_DISK &&
                    (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
    facts.readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    facts.links = standard.NumberOfLinks;
    facts.attributes = attributes & KeptAttributes;
    facts.created = basic.CreationTime.QuadPart;
    facts.modified = basic.LastWriteTime.QuadPart;
    facts.size = standard.EndOfFile.QuadPart;
    facts.encrypted = (attributes & FILE_ATTRIBUTE_ENCRYPTED) != 0;
    facts.compressed = (attributes & FILE_ATTRIBUTE_COMPRESSED) != 0;
    securityOf(handle, facts.owner, facts.explicitAccess);
    const std::wstring final = finalPathOf(handle);
    facts.target = toUtf8(final.empty() ? given : final);
    facts.id = {volumeSerialOf(handle, final.empty() ? given : final),
                static_cast<std::uint64_t>(index.IndexNumber.QuadPart)};
    return FileProblem::None;
}

FileProblem checkWriteAccess(const std::string& target) {
    FileHandle file(own(CreateFileW(fromTarget(target).c_str(), GENERIC_WRITE, ShareAll, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
    return file ? FileProblem::None : problemOf(GetLastError());
}

FileProblem createExclusive(const std::string& path, FileHandle& file) {
    file.reset(own(CreateFileW(fromTarget(path).c_str(), GENERIC_WRITE | READ_CONTROL, 0, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)));
    return file ? FileProblem::None : problemOf(GetLastError(), FileProblem::FolderRefusesNewFiles);
}

// What a file or folder of the store is made with. Windows gives a new file what its folder
// passes down, which in the player's profile (local application data) is the player's own,
// SYSTEM's and the administrators' access: nothing is given. Under Wine the store is a Unix
// folder, and a new file's Unix mode comes from the access list it is made with, or without
// one from the server's umask (0644): a list by which its owner may do everything and
// nobody else anything makes 0600 and 0700. Wine reads an entry for the player's own SID as
// one for the Unix group too; the Owner Rights SID, as owner and in the entry, is read as
// the Unix owner alone. Wine keeps no list with the file, so nothing else is changed.
SECURITY_ATTRIBUTES* privateAccess(bool folder) {
    struct Made {
        SECURITY_ATTRIBUTES attributes{};
        bool ok = false;
        explicit Made(const wchar_t* text) {
            attributes.nLength = sizeof attributes;
            ok = ConvertStringSecurityDescriptorToSecurityDescriptorW(
                text, SDDL_REVISION_1, &attributes.lpSecurityDescriptor, nullptr);
        }
    };
    if (!underWine()) return nullptr;
    static Made forFile(L"O:OWD:P(A;;FRFWSD;;;OW)");
    static Made forFolder(L"O:OWD:P(A;OICI;FA;;;OW)");
    Made& made = folder ? forFolder : forFile;
    return made.ok ? &made.attributes : nullptr;
}

FileProblem createPrivate(const std::string& path, FileHandle& file) {
    file.reset(own(CreateFileW(fromTarget(path).c_str(), GENERIC_WRITE | READ_CONTROL, 0,
                               privateAccess(false), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)));
    return file ? FileProblem::None : problemOf(GetLastError(), FileProblem::FolderRefusesNewFiles);
}

FileProblem takeIdentity(NativeHandle file, const FileFacts& like) {
    // A new file gets this process's owner; a file of another is rewritten in place.
    if (!like.owner.empty() && ownerOf(native(file)) != like.owner)
        return FileProblem::NoPermission;
    FILE_BASIC_INFO basic{};  // zero times are left as they are
    basic.CreationTime.QuadPart = like.created;
    // Any write sets the archive attribute, so that a backup that goes by it takes the
    // new bytes.
    basic.FileAttributes = like.attributes | FILE_ATTRIBUTE_ARCHIVE;
    return SetFileInformationByHandle(native(file), FileBasicInfo, &basic, sizeof basic)
               ? FileProblem::None
               : problemOf(GetLastError(), FileProblem::IoError);
}

FileProblem writeAll(NativeHandle file, const std::uint8_t* data, std::size_t size) {
    std::size_t total = 0;
    while (total < size) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - total, 1u << 30));
        DWORD put = 0;
        if (!WriteFile(native(file), data + total, chunk, &put, nullptr))
            return problemOf(GetLastError());
        if (put != chunk) return FileProblem::DiskFull;
        total += put;
    }
    return FileProblem::None;
}

FileProblem flush(NativeHandle file) {
    return FlushFileBuffers(native(file)) ? FileProblem::None : problemOf(GetLastError());
}

FileProblem endHere(NativeHandle file) {
    return SetEndOfFile(native(file)) ? FileProblem::None : problemOf(GetLastError());
}

FileProblem replace(const std::string& source, const std::string& target) {
    if (MoveFileExW(fromTarget(source).c_str(), fromTarget(target).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return FileProblem::None;
    // Windows refuses the replace of a file that is open without delete sharing with
    // "access denied"; the file's own rights were checked before.
    const DWORD error = GetLastError();
    return error == ERROR_ACCESS_DENIED ? FileProblem::HeldByAnotherProgram : problemOf(error);
}

FileProblem placeNew(const std::string& source, const std::string& target) {
    if (MoveFileExW(fromTarget(source).c_str(), fromTarget(target).c_str(), MOVEFILE_WRITE_THROUGH))
        return FileProblem::None;
    return problemOf(GetLastError(), FileProblem::FolderRefusesNewFiles);
}

FileProblem openForUpdate(const std::string& target, FileHandle& file) {
    file.reset(
        own(CreateFileW(fromTarget(target).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
    return file ? FileProblem::None : problemOf(GetLastError());
}

FileProblem removeFile(const std::string& path) {
    return DeleteFileW(fromTarget(path).c_str()) ? FileProblem::None : problemOf(GetLastError());
}

FileProblem compareStart(const std::string& target, const std::uint8_t* bytes, std::size_t count,
                         bool& holds, std::int64_t& length) {
    // Every kind of sharing: a look, not a hold, and nobody is kept waiting by it.
    FileHandle file(own(CreateFileW(fromTarget(target).c_str(), GENERIC_READ, ShareAll, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
    if (!file) return problemOf(GetLastError());
    length = fileLength(file.get());
    if (length < 0) return FileProblem::IoError;
    return detail::compareFrom(
        file.get(), bytes, static_cast<std::size_t>(std::min<std::int64_t>(length, count)), holds);
}

constexpr int LockPollMs = 5;

bool sameTextIgnoringCase(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Record locks belong to one handle, so the process's second lock of a name would wait for
// its first: the process keeps one handle per lock it holds and counts its takers.
struct HeldLock {
    std::wstring folder;  // the lock file's
    std::uint64_t offset = 0;
    HANDLE handle = INVALID_HANDLE_VALUE;
    int count = 0;
};
std::map<NativeHandle, HeldLock>& heldLocks() {
    static std::map<NativeHandle, HeldLock> held;
    return held;
}

// The folder whose lock file holds the lock of the file `file` names, and the name locked
// in it: the file's own after links, or while there is none, the name as given in its
// folder. The name goes as UTF-8, as a POSIX program beside us spells it.
FileProblem lockPlace(const FileFacts& file, std::wstring& folder, std::string& name) {
    const std::wstring target = fromTarget(file.target);
    const std::size_t slash = target.find_last_of(L'\\');
    if (slash == std::wstring::npos) return FileProblem::NotFound;
    name = toUtf8(target.substr(slash + 1));
    folder = target.substr(0, slash);
    if (file.exists) return FileProblem::None;
    FileHandle handle(own(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
    if (!handle) return problemOf(GetLastError());
    const std::wstring real = finalPathOf(native(handle.get()));
    if (!real.empty()) folder = real;
    return FileProblem::None;
}

FileProblem lock(const FileFacts& file, int waitMs, FileLock& taken) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::wstring folder;
        std::string name;
        FileProblem problem = lockPlace(file, folder, name);
        if (problem != FileProblem::None) return problem;
        // Hidden: it is the tool's, and stays so that the runs that wait on it see one file.
        FileHandle file(own(CreateFileW((folder + L"\\" + toWide(LockFileName, CP_ACP)).c_str(),
                                        GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr,
                                        OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr)));
        if (!file) return problemOf(GetLastError(), FileProblem::FolderRefusesNewFiles);
        const std::uint64_t offset = detail::lockOffsetOf(name);
        for (auto& [key, held] : heldLocks()) {
            if (sameTextIgnoringCase(held.folder, folder) && held.offset == offset) {
                ++held.count;
                taken.reset(key);
                return FileProblem::None;
            }
        }
        OVERLAPPED range{};
        range.Offset = static_cast<DWORD>(offset);
        range.OffsetHigh = static_cast<DWORD>(offset >> 32);
        int waited = 0;
        // Never a waiting lock: Wine cannot wait for a lock that a POSIX program holds.
        while (!LockFileEx(native(file.get()), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY,
                           0, 1, 0, &range)) {
            const DWORD error = GetLastError();
            if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) return problemOf(error);
            if (stopRequested()) return FileProblem::Interrupted;
            if (waited >= waitMs) return FileProblem::HeldByAnotherProgram;
            Sleep(LockPollMs);
            waited += LockPollMs;
        }
        const NativeHandle key = file.release();
        heldLocks()[key] = {folder, offset, native(key), 1};
        taken.reset(key);
        return FileProblem::None;
    }
    return FileProblem::HeldByAnotherProgram;
}

// The SIDs that files the user makes get as their owner: the user's own, and the token's
// default owner (the Administrators group for an elevated administrator).
const std::vector<std::vector<std::uint8_t>>& ownSids() {
    static const std::vector<std::vector<std::uint8_t>> sids = [] {
        std::vector<std::vector<std::uint8_t>> found;
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return found;
        for (const TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
            DWORD size = 0;
            GetTokenInformation(token, kind, nullptr, 0, &size);
            std::vector<std::uint8_t> buffer(size);
            if (size == 0 || !GetTokenInformation(token, kind, buffer.data(), size, &size))
                continue;
            const PSID sid = kind == TokenUser
                                 ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                 : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
            if (sid != nullptr && IsValidSid(sid)) {
                const auto* first = static_cast<const std::uint8_t*>(sid);
                found.emplace_back(first, first + GetLengthSid(sid));
            }
        }
        CloseHandle(token);
        return found;
    }();
    return sids;
}

std::string accountName(std::vector<std::uint8_t> sid) {
    wchar_t name[256], domain[256];
    DWORD nameSize = 256, domainSize = 256;
    SID_NAME_USE use{};
    if (sid.empty() ||
        !LookupAccountSidW(nullptr, sid.data(), name, &nameSize, domain, &domainSize, &use))
        return "#unknown";
    return toUtf8(name);
}

FileProblem appendTo(const std::string& path, const std::uint8_t* data, std::size_t size) {
    FileHandle file(
        own(CreateFileW(extendedPath(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ,
                        privateAccess(false), OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)));
    if (!file) return problemOf(GetLastError(), FileProblem::FolderRefusesNewFiles);
    return writeAll(file.get(), data, size);
}

// NTFS logs every change of a folder and a flushed file's own entry with it; the folder's
// handle is flushed as well where the system lets it be, and nothing is lost where not.
FileProblem flushFolder(const std::string& folder) {
    const std::wstring full = extendedPath(folder.empty() ? "." : folder);
    FileHandle handle(own(CreateFileW(full.c_str(), GENERIC_WRITE, ShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
    if (handle) FlushFileBuffers(native(handle.get()));
    return FileProblem::None;
}

void pause(int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

FileProblem openOnce(const std::wstring& path, FileHandle& file) {
    // A folder cannot be opened for reading at all, which would read as a lack of rights.
    // (Wine answers a pipe's attributes with an error, so only a clear answer counts.)
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
        return FileProblem::NotRegularFile;
    file.reset(own(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr)));
    if (!file) return problemOf(GetLastError());
    if (GetFileType(native(file.get())) != FILE_TYPE_DISK) {
        file.reset();
        return FileProblem::NotRegularFile;
    }
    return FileProblem::None;
}

struct SearchTraits {
    using Handle = HANDLE;
    static Handle invalid() { return INVALID_HANDLE_VALUE; }
    static bool isValid(Handle h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }
    static void close(Handle h) { FindClose(h); }
};
using SearchHandle = Owned<SearchTraits>;

// What is at a name that opens as nothing. Windows opens a link that leads nowhere as
// itself; Wine 8 does not, but its search for the name ends with "no more files" where
// it says "not found" for a name that is not there.
NameHolds whatTheNameHolds(const std::wstring& path) {
    FileHandle link(
        own(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
    if (link) {
        BY_HANDLE_FILE_INFORMATION info{};
        return GetFileInformationByHandle(native(link.get()), &info) &&
                       (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0
                   ? NameHolds::SomethingNew
                   : NameHolds::LinkToNothing;
    }
    WIN32_FIND_DATAW found{};
    const SearchHandle search(FindFirstFileW(path.c_str(), &found));
    if (search)
        return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
                   ? NameHolds::LinkToNothing
                   : NameHolds::SomethingNew;
    return GetLastError() == ERROR_NO_MORE_FILES ? NameHolds::LinkToNothing : NameHolds::Nothing;
}

// A name as the code page spells it; `exact` tells whether it spells it back the same.
FolderEntry inCodePage(const std::wstring& name) {
    FolderEntry entry;
    const int length = WideCharToMultiByte(CP_ACP, 0, name.data(), static_cast<int>(name.size()),
                                           nullptr, 0, nullptr, nullptr);
    entry.name.assign(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, name.data(), static_cast<int>(name.size()), &entry.name[0],
                        length, nullptr, nullptr);
    entry.exact = toWide(entry.name, CP_ACP) == name;
    return entry;
}

}  // namespace

std::wstring toWide(const std::string& text, UINT codePage) {
    if (text.empty()) return std::wstring();
    const int length =
        MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}

std::string toUtf8(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &text[0], length,
                        nullptr, nullptr);
    return text;
}

std::wstring finalPathOf(HANDLE file) {
    std::wstring path(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length =
            GetFinalPathNameByHandleW(file, &path[0], static_cast<DWORD>(path.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return std::wstring();
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.assign(length + 1, L'\0');
    }
    return std::wstring();
}

void closeNative(NativeHandle handle) { CloseHandle(native(handle)); }

void unlockNative(NativeHandle handle) {
    auto& held = heldLocks();
    const auto entry = held.find(handle);
    if (entry == held.end() || --entry->second.count > 0) return;
    // Closing the handle releases its lock.
    CloseHandle(entry->second.handle);
    held.erase(entry);
}

FileProblem makeFolders(const std::string& folder) {
    const std::wstring full = extendedPath(folder);
    if (full.empty()) return FileProblem::NotFound;
    // Past "\\?\C:\" or "\\?\UNC\server\share\", one name at a time.
    const std::size_t root =
        full.rfind(L"\\\\?\\UNC\\", 0) == 0 ? full.find(L'\\', full.find(L'\\', 8) + 1) : 6;
    for (std::size_t end = full.find(L'\\', root + 1);; end = full.find(L'\\', end + 1)) {
        const std::wstring part = full.substr(0, end);
        if (!CreateDirectoryW(part.c_str(), privateAccess(true)) &&
            GetLastError() != ERROR_ALREADY_EXISTS)
            return problemOf(GetLastError(), FileProblem::FolderRefusesNewFiles);
        if (end == std::wstring::npos || end + 1 == full.size()) return FileProblem::None;
    }
}

FileProblem makePrivate(const std::string& folder) {
    SECURITY_ATTRIBUTES* const access = privateAccess(true);
    if (access == nullptr) return FileProblem::None;
    // Wine turns the list into the folder's Unix mode, and keeps nothing else of it.
    return SetFileSecurityW(extendedPath(folder).c_str(),
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                PROTECTED_DACL_SECURITY_INFORMATION,
                            access->lpSecurityDescriptor)
               ? FileProblem::None
               : problemOf(GetLastError());
}

FileProblem checkNewName(const std::string& folder, const std::string& name) {
    const std::wstring full = extendedPath(folder.empty() ? "." : folder);
    FileHandle handle(own(CreateFileW(full.c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
    DWORD longest = 0;
    // Only the longest name is asked for: Wine reads a drive's label and serial from
    // the device, and says so on standard error where it may not.
    if (!handle || !GetVolumeInformationByHandleW(native(handle.get()), nullptr, 0, nullptr,
                                                  &longest, nullptr, nullptr, 0))
        return FileProblem::None;
    return toWide(name, CP_ACP).size() > longest ? FileProblem::NameTooLong : FileProblem::None;
}

bool isFolder(const std::string& path) {
    const std::wstring full = extendedPath(path);
    if (full.empty()) return false;
    const DWORD attributes = GetFileAttributesW(full.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

FileProblem listFolder(const std::string& path, std::vector<FolderEntry>& entries) {
    entries.clear();
    std::wstring pattern = extendedPath(path);
    if (pattern.empty()) return FileProblem::NotFound;
    if (pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found{};
    SearchHandle search(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                         FindExSearchNameMatch, nullptr, 0));
    if (!search) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? FileProblem::None : problemOf(error);
    }
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") entries.push_back(inCodePage(name));
    } while (FindNextFileW(search.get(), &found));
    const DWORD error = GetLastError();
    return error == ERROR_NO_MORE_FILES ? FileProblem::None : problemOf(error);
}

// Whether the name may be a link: it leads somewhere else, or nowhere. Windows shows a
// link as a reparse point, Wine shows a Unix link as the file it leads to.
bool mayBeLink(const std::wstring& full) {
    FileHandle file(own(CreateFileW(full.c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
    if (file) {
        const std::wstring final = finalPathOf(native(file.get()));
        return final.empty() || !sameTextIgnoringCase(final, full);
    }
    // A link that leads nowhere opens as a missing file, yet its name is there.
    return whatTheNameHolds(full) != NameHolds::Nothing;
}

FileProblem removeName(const std::string& path) {
    const std::wstring full = extendedPath(path);
    if (full.empty()) return FileProblem::NotFound;
    if (!mayBeLink(full))
        return DeleteFileW(full.c_str()) ? FileProblem::None : problemOf(GetLastError());
    // Wine deletes the file a Unix link leads to, not the link: a file of our own is first
    // put in the name's place, which a rename does without following it, and then removed.
    const std::size_t slash = full.find_last_of(L'\\');
    const std::string own = toUtf8(full.substr(0, slash + 1)) + detail::randomName();
    FileHandle placeholder;
    FileProblem problem = createExclusive(own, placeholder);
    if (problem != FileProblem::None) return problem;
    placeholder.reset();
    if (!MoveFileExW(fromTarget(own).c_str(), full.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        problem = problemOf(GetLastError());
        DeleteFileW(fromTarget(own).c_str());
        return problem;
    }
    return DeleteFileW(full.c_str()) ? FileProblem::None : problemOf(GetLastError());
}

bool nameTaken(const std::string& path) {
    std::wstring full = extendedPath(path);
    // A search for a folder's name with its closing separator finds nothing; a drive's root
    // keeps it.
    while (full.size() > 1 && (full.back() == L'\\' || full.back() == L'/') &&
           full[full.size() - 2] != L':')
        full.pop_back();
    if (full.empty()) return false;
    // A search finds a name even where opening it would follow a link to nowhere.
    WIN32_FIND_DATAW found{};
    SearchHandle search(
        FindFirstFileExW(full.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0));
    if (search) return true;
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

FileProblem lookAtName(const std::string& path, NameFacts& facts) {
    facts = NameFacts{};
    const std::wstring full = extendedPath(path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (full.empty() || !GetFileAttributesExW(full.c_str(), GetFileExInfoStandard, &data)) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileProblem::None
                                                                              : problemOf(error);
    }
    facts.exists = true;
    facts.link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    facts.regular = !facts.link && (data.dwFileAttributes &
                                    (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
    FileHandle file(
        own(CreateFileW(full.c_str(), READ_CONTROL, ShareAll, nullptr, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
    if (file) facts.owner = ownerOf(native(file.get()));
    // An owner that cannot be told is taken for the user's: the folder's access list
    // decides there, as it does for every file of the user's.
    const auto& own = ownSids();
    facts.mine = facts.owner.empty() || std::find(own.begin(), own.end(), facts.owner) != own.end();
    // Only a file of another user's is ever named to the player.
    if (!facts.mine) facts.ownerName = accountName(facts.owner);
    return FileProblem::None;
}

bool sameOwner(const NameFacts& name, const FileFacts& file) {
    return !name.owner.empty() && name.owner == file.owner;
}

// Windows tells no program who holds a byte of a file locked.
LockHolder lockHolder(const FileFacts&) { return LockHolder(); }
bool fileStamp(const std::string& path, std::int64_t& size, std::int64_t& modifiedNs) {
    const std::wstring full = extendedPath(path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (full.empty() || !GetFileAttributesExW(full.c_str(), GetFileExInfoStandard, &data))
        return false;
    size = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
                                     data.nFileSizeLow);
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
        data.ftLastWriteTime.dwLowDateTime;
    // 100 ns ticks since 1601 to nanoseconds since 1970.
    modifiedNs = (static_cast<std::int64_t>(ticks) - 116444736000000000LL) * 100;
    return true;
}

bool touchFile(const std::string& path, std::int64_t seconds) {
    const std::wstring full = extendedPath(path);
    if (full.empty()) return false;
    FileHandle file(own(CreateFileW(full.c_str(), FILE_WRITE_ATTRIBUTES, ShareAll, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
    if (!file) return false;
    FILETIME time{};
    if (seconds < 0) {
        GetSystemTimeAsFileTime(&time);
    } else {
        // Seconds since 1970 to 100 ns ticks since 1601.
        const std::uint64_t ticks =
            static_cast<std::uint64_t>(seconds) * 10000000ULL + 116444736000000000ULL;
        time.dwLowDateTime = static_cast<DWORD>(ticks);
        time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    }
    return SetFileTime(native(file.get()), nullptr, nullptr, &time) != 0;
}

bool linkOfAnotherUser(const std::string&, const FileFacts&, std::string&) { return false; }

NativeHandle openForReading(const std::string& path, FileProblem* why) {
    const std::wstring full = extendedPath(path);
    FileProblem problem = FileProblem::NotFound;
    FileHandle file;
    for (int attempt = 0; attempt < ReadAttempts && !full.empty(); ++attempt) {
        if (attempt > 0) pause(ReadRetryPauseMs);
        problem = openOnce(full, file);
        if (problem != FileProblem::HeldByAnotherProgram) break;
    }
    if (why != nullptr) *why = problem;
    return file.release();
}

std::int64_t fileLength(NativeHandle file) {
    LARGE_INTEGER size{};
    return GetFileSizeEx(native(file), &size) ? size.QuadPart : -1;
}

std::int64_t readBytes(NativeHandle file, void* dest, std::int64_t count) {
    std::int64_t total = 0;
    auto* out = static_cast<char*>(dest);
    while (total < count) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::int64_t>(count - total, 1 << 30));
        DWORD got = 0;
        if (!ReadFile(native(file), out + total, chunk, &got, nullptr) || got == 0) break;
        total += got;
    }
    return total;
}

bool seekFile(NativeHandle file, std::int64_t offset) {
    LARGE_INTEGER to{};
    to.QuadPart = offset;
    return SetFilePointerEx(native(file), to, nullptr, FILE_BEGIN) != 0;
}

bool rewindFile(NativeHandle file) {
    return SetFilePointer(native(file), 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
}

const FileSystem& systemFiles() {
    static const FileSystem files = [] {
        FileSystem steps;
        steps.inspect = inspect;
        steps.checkWriteAccess = checkWriteAccess;
        steps.createExclusive = createExclusive;
        steps.createPrivate = createPrivate;
        steps.takeIdentity = takeIdentity;
        steps.write = writeAll;
        steps.flush = flush;
        steps.endHere = endHere;
        steps.replace = replace;
        steps.placeNew = placeNew;
        steps.openForUpdate = openForUpdate;
        steps.readAll = detail::readAll;
        steps.rewind = detail::rewind;
        steps.remove = removeFile;
        steps.removeName = removeName;
        steps.appendTo = appendTo;
        steps.flushFolder = flushFolder;
        steps.makeFolders = makeFolders;
        steps.makePrivate = makePrivate;
        steps.pause = pause;
        steps.compareStart = compareStart;
        steps.lock = lock;
        steps.virtualStoreOf = systemVirtualStorePath;
        return steps;
    }();
    return files;
}

}  // namespace os
