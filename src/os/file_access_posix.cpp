#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

#include "os/file_access.h"
#include "os/interruption.h"

// POSIX has no share modes: other programs are never locked out here, and a rename
// over an open file succeeds, so the in-place path serves files that a rename would
// change (a second link, an owner we may not give). Runs of this tool take a record lock
// of the track's name from their read to their last step, so that two of them never
// interleave, whether they run natively or under Wine.

namespace os {
namespace {

int fd(NativeHandle file) { return static_cast<int>(file); }

// `denied` is what a refusal for lack of rights means where it happened: on the file
// itself it is the file's permission, on a new name it is the folder's.
FileProblem problemOf(int error, FileProblem denied = FileProblem::NoPermission) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return FileProblem::NotFound;
        case EACCES:
        case EPERM:
            return denied;
        case EROFS:
            return FileProblem::ReadOnly;
        case ENOSPC:
        case EDQUOT:
            return FileProblem::DiskFull;
        case EBUSY:
        case ETXTBSY:
        case EWOULDBLOCK:
            return FileProblem::HeldByAnotherProgram;
        case ENAMETOOLONG:
            return FileProblem::NameTooLong;
        case EISDIR:
        case ENXIO:
        case ELOOP:  // a link where O_NOFOLLOW wanted a file
            return FileProblem::NotRegularFile;
        default:
            return FileProblem::IoError;
    }
}

std::vector<std::uint8_t> ownerBytes(std::uint32_t user, std::uint32_t group) {
    std::vector<std::uint8_t> bytes(8);
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(user >> (8 * i));
        bytes[4 + i] = static_cast<std::uint8_t>(group >> (8 * i));
    }
    return bytes;
}

std::uint32_t ownerPart(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint32_t id = 0;
    for (int i = 0; i < 4; ++i) id |= static_cast<std::uint32_t>(bytes.at(at + i)) << (8 * i);
    return id;
}

std::int64_t nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// When the file was made, where the file system keeps it: a file made anew at a name gets
// another, even when it gets the number of one removed before it.
std::int64_t birthTime(const std::string& path) {
#ifdef STATX_BTIME
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &info) == 0 &&
        (info.stx_mask & STATX_BTIME) != 0)
        return static_cast<std::int64_t>(info.stx_btime.tv_sec) * 1000000000 +
               info.stx_btime.tv_nsec;
#endif
    (void)path;
    return 0;
}

// The name of a user from /etc/passwd: the program is linked statically, and the system's
// own look-up (NSS) would need the shared libraries of the C library it was built with.
std::string userName(uid_t user) {
    std::ifstream users("/etc/passwd");
    std::string line;
    while (std::getline(users, line)) {
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        const std::size_t third = line.find(':', second + 1);
        if (first == std::string::npos || second == std::string::npos || third == std::string::npos)
            continue;
        if (line.substr(second + 1, third - second - 1) == std::to_string(user))
            return line.substr(0, first);
    }
    return "#" + std::to_string(user);
}

FileProblem inspect(const std::string& path, FileFacts& facts) {
    facts = FileFacts{};
    if (path.empty()) return FileProblem::NotFound;
    char* resolved = nullptr;
    // A name that another process makes between the two looks is looked at again.
    for (int attempt = 0; attempt < 3 && resolved == nullptr; ++attempt) {
        resolved = ::realpath(path.c_str(), nullptr);
        if (resolved != nullptr) break;
        const int error = errno;
        struct stat link {};
        if (error != ENOENT) return problemOf(error);
        if (::lstat(path.c_str(), &link) != 0) {
            facts.target = path;  // nothing there yet: a new file
            return FileProblem::None;
        }
        // A link that leads nowhere is not made to lead somewhere by a write.
        if (S_ISLNK(link.st_mode)) return FileProblem::NotFound;
    }
    if (resolved == nullptr) return FileProblem::NotFound;
    facts.target = resolved;
    std::free(resolved);
    struct stat info {};
    if (::stat(facts.target.c_str(), &info) != 0) return problemOf(errno);
    facts.exists = true;
    facts.regular = S_ISREG(info.st_mode);
    // The permission bits decide rather than access(2), which says yes to root.
    facts.readOnly = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    facts.links = info.st_nlink;
    facts.mode = info.st_mode & 07777;
    facts.owner = ownerBytes(info.st_uid, info.st_gid);
    facts.id = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    facts.size = info.st_size;
    facts.modified = nanoseconds(info.st_mtim);
    facts.created = birthTime(facts.target);
    return FileProblem::None;
}

FileProblem checkWriteAccess(const std::string& target) {
    const int file =
        ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (file < 0) return problemOf(errno);
    ::close(file);
    return FileProblem::None;
}

FileProblem createWithMode(const std::string& path, FileHandle& file, mode_t mode) {
    const int created =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
    if (created < 0) {
        return errno == EEXIST ? FileProblem::AlreadyExists
                               : problemOf(errno, FileProblem::FolderRefusesNewFiles);
    }
    file.reset(created);
    return FileProblem::None;
}

FileProblem createExclusive(const std::string& path, FileHandle& file) {
    return createWithMode(path, file, 0666);
}

// The store of versions holds every track the player had, which is the player's alone,
// whatever the umask lets others see of new files.
FileProblem createPrivate(const std::string& path, FileHandle& file) {
    return createWithMode(path, file, 0600);
}

// Extended attributes carry ACLs and what Wine keeps of a file's DOS attributes.
FileProblem copyExtendedAttributes(int file, const std::string& from) {
    const ssize_t listSize = ::listxattr(from.c_str(), nullptr, 0);
    if (listSize <= 0) return FileProblem::None;  // none, or a file system without them
    std::vector<char> names(static_cast<std::size_t>(listSize));
    const ssize_t got = ::listxattr(from.c_str(), names.data(), names.size());
    if (got < 0) return FileProblem::IoError;
    for (const char* name = names.data(); name < names.data() + got;
         name += std::char_traits<char>::length(name) + 1) {
        const ssize_t valueSize = ::getxattr(from.c_str(), name, nullptr, 0);
        if (valueSize < 0) return FileProblem::IoError;
        std::vector<char> value(static_cast<std::size_t>(valueSize));
        if (::getxattr(from.c_str(), name, value.data(), value.size()) != valueSize)
            return FileProblem::IoError;
        if (::fsetxattr(file, name, value.data(), value.size(), 0) != 0)
            return errno == EPERM || errno == EACCES || errno == ENOTSUP ? FileProblem::NoPermission
                                                                         : FileProblem::IoError;
    }
    return FileProblem::None;
}

FileProblem takeIdentity(NativeHandle file, const FileFacts& like) {
    struct stat info {};
    if (::fstat(fd(file), &info) != 0) return FileProblem::IoError;
    const uid_t user = ownerPart(like.owner, 0);
    const gid_t group = ownerPart(like.owner, 4);
    if ((info.st_uid != user || info.st_gid != group) && ::fchown(fd(file), user, group) != 0)
        return errno == EPERM || errno == EINVAL ? FileProblem::NoPermission : FileProblem::IoError;
    const FileProblem attributes = copyExtendedAttributes(fd(file), like.target);
    if (attributes != FileProblem::None) return attributes;
    // After the owner: a change of owner clears the set-id bits.
    return ::fchmod(fd(file), like.mode) == 0 ? FileProblem::None : FileProblem::IoError;
}

FileProblem writeAll(NativeHandle file, const std::uint8_t* data, std::size_t size) {
    std::size_t total = 0;
    while (total < size) {
        const ssize_t put = ::write(fd(file), data + total, size - total);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return problemOf(errno);
        if (put == 0) return FileProblem::IoError;
        total += static_cast<std::size_t>(put);
    }
    return FileProblem::None;
}

FileProblem flush(NativeHandle file) {
    return ::fsync(fd(file)) == 0 ? FileProblem::None : problemOf(errno);
}

FileProblem endHere(NativeHandle file) {
    const off_t here = ::lseek(fd(file), 0, SEEK_CUR);
    if (here < 0) return FileProblem::IoError;
    return ::ftruncate(fd(file), here) == 0 ? FileProblem::None : problemOf(errno);
}

FileProblem replace(const std::string& source, const std::string& target) {
    if (std::rename(source.c_str(), target.c_str()) == 0) return FileProblem::None;
    return problemOf(errno, FileProblem::FolderRefusesNewFiles);
}

FileProblem placeNew(const std::string& source, const std::string& target) {
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return FileProblem::None;
    if (errno == EEXIST) return FileProblem::AlreadyExists;
    if (errno != EINVAL && errno != ENOSYS)
        return problemOf(errno, FileProblem::FolderRefusesNewFiles);
    // A file system without that kind of rename: a second link cannot replace either.
    if (::link(source.c_str(), target.c_str()) != 0)
        return errno == EEXIST ? FileProblem::AlreadyExists
                               : problemOf(errno, FileProblem::FolderRefusesNewFiles);
    ::unlink(source.c_str());
    return FileProblem::None;
}

FileProblem openForUpdate(const std::string& target, FileHandle& file) {
    const int opened =
        ::open(target.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (opened < 0) return problemOf(errno);
    file.reset(opened);
    return FileProblem::None;
}

FileProblem removeFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0 ? FileProblem::None : problemOf(errno);
}

FileProblem compareStart(const std::string& target, const std::uint8_t* bytes, std::size_t count,
                         bool& holds, std::int64_t& length) {
    FileHandle file(
        ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!file) return problemOf(errno);
    length = fileLength(file.get());
    if (length < 0) return FileProblem::IoError;
    return detail::compareFrom(
        file.get(), bytes, static_cast<std::size_t>(std::min<std::int64_t>(length, count)), holds);
}

void pause(int milliseconds) {
    timespec delay{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    ::nanosleep(&delay, nullptr);
}

void closeFolder(DIR* folder) { ::closedir(folder); }
using FolderHandle = Owned<ClosedBy<DIR*, closeFolder, nullptr>>;

constexpr int LockPollMs = 5;

// OFD record locks belong to one open file, so the process's second lock of a name would
// wait for its first: the process keeps one descriptor per lock it holds and counts its
// takers. Wine sets the same record locks for the Windows programs, so both see them.
struct HeldLock {
    FileId file;  // the lock file
    std::uint64_t offset = 0;
    int descriptor = -1;
    int count = 0;
};
std::map<NativeHandle, HeldLock>& heldLocks() {
    static std::map<NativeHandle, HeldLock> held;
    return held;
}

FileId idOf(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// The folder whose lock file holds the lock of the file `file` names, and the name locked
// in it: the file's own after links, or while there is none, the name as given in its
// folder.
FileProblem lockPlace(const FileFacts& file, std::string& folder, std::string& name) {
    const std::size_t slash = file.target.find_last_of('/');
    name = slash == std::string::npos ? file.target : file.target.substr(slash + 1);
    folder = slash == std::string::npos ? "." : file.target.substr(0, slash == 0 ? 1 : slash);
    if (file.exists) return FileProblem::None;  // inspect gave the real path already
    char* real = ::realpath(folder.c_str(), nullptr);
    if (real == nullptr) return problemOf(errno);
    folder = real;
    std::free(real);
    return FileProblem::None;
}

// The folder's lock file, made open to every user, so that players who share a folder of
// tracks take turns too.
FileProblem openLockFile(const std::string& folder, FileHandle& file) {
    const std::string path = (folder == "/" ? folder : folder + "/") + LockFileName;
    // Never a link, and never waiting on a pipe: what is not a regular file is refused.
    const int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int opened = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
    if (opened >= 0) {
        ::fchmod(opened, 0666);
    } else if (errno == EEXIST) {
        opened = ::open(path.c_str(), flags);
    }
    if (opened < 0) return problemOf(errno, FileProblem::FolderRefusesNewFiles);
    file.reset(opened);
    struct stat info {};
    if (::fstat(opened, &info) != 0 || !S_ISREG(info.st_mode)) return FileProblem::NotRegularFile;
    return FileProblem::None;
}

FileProblem lock(const FileFacts& file, int waitMs, FileLock& taken) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::string folder, name;
        FileProblem problem = lockPlace(file, folder, name);
        if (problem != FileProblem::None) return problem;
        FileHandle file;
        problem = openLockFile(folder, file);
        if (problem != FileProblem::None) return problem;
        struct stat info {};
        if (::fstat(fd(file.get()), &info) != 0) return problemOf(errno);
        const std::uint64_t offset = detail::lockOffsetOf(name);
        for (auto& [key, held] : heldLocks()) {
            if (held.file == idOf(info) && held.offset == offset) {
                ++held.count;
                taken.reset(key);
                return FileProblem::None;
            }
        }
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        range.l_start = static_cast<off_t>(offset);
        range.l_len = 1;
        int waited = 0;
        while (::fcntl(fd(file.get()), F_OFD_SETLK, &range) != 0) {
            if (errno != EAGAIN && errno != EACCES && errno != EINTR) return problemOf(errno);
            if (stopRequested()) return FileProblem::Interrupted;
            if (waited >= waitMs) return FileProblem::HeldByAnotherProgram;
            pause(LockPollMs);
            waited += LockPollMs;
        }
        // A lock file removed and made anew while we waited is not the one the others see.
        struct stat now {};
        const std::string lockPath = (folder == "/" ? folder : folder + "/") + LockFileName;
        if (::lstat(lockPath.c_str(), &now) != 0 || !(idOf(now) == idOf(info))) continue;
        const NativeHandle key = file.release();
        heldLocks()[key] = {idOf(info), offset, fd(key), 1};
        taken.reset(key);
        return FileProblem::None;
    }
    return FileProblem::HeldByAnotherProgram;
}

FileProblem appendTo(const std::string& path, const std::uint8_t* data, std::size_t size) {
    FileHandle file(::open(
        path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
    if (!file) return problemOf(errno, FileProblem::FolderRefusesNewFiles);
    return writeAll(file.get(), data, size);
}

FileProblem flushFolder(const std::string& folder) {
    FileHandle file(::open(folder.empty() ? "." : folder.c_str(),
                           O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC));
    if (!file) return problemOf(errno);
    if (::fsync(fd(file.get())) == 0 || errno == EINVAL || errno == EROFS) return FileProblem::None;
    return problemOf(errno);
}

}  // namespace

void unlockNative(NativeHandle handle) {
    auto& held = heldLocks();
    const auto entry = held.find(handle);
    if (entry == held.end() || --entry->second.count > 0) return;
    // Closing the descriptor releases its record lock.
    ::close(entry->second.descriptor);
    held.erase(entry);
}

FileProblem lookAtName(const std::string& path, NameFacts& facts) {
    facts = NameFacts{};
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? FileProblem::None : problemOf(errno);
    facts.exists = true;
    facts.link = S_ISLNK(info.st_mode);
    facts.regular = S_ISREG(info.st_mode);
    facts.mine = info.st_uid == ::geteuid();
    facts.owner = ownerBytes(info.st_uid, 0);
    facts.owner.resize(4);
    // Only a file of another user's is ever named to the player.
    if (!facts.mine) facts.ownerName = userName(info.st_uid);
    facts.usable =
        ::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
    // In a sticky folder only a file's owner, the folder's owner and root may move it.
    const std::size_t slash = path.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    struct stat above {};
    facts.movable = ::access(folder.c_str(), W_OK | X_OK) == 0;
    if (facts.movable && ::stat(folder.c_str(), &above) == 0 && (above.st_mode & S_ISVTX) != 0)
        facts.movable = ::geteuid() == 0 || facts.mine || above.st_uid == ::geteuid();
    return FileProblem::None;
}

bool sameOwner(const NameFacts& name, const FileFacts& file) {
    return name.owner.size() == 4 && file.owner.size() >= 4 &&
           std::equal(name.owner.begin(), name.owner.end(), file.owner.begin());
}

namespace {

// A lock of /proc/locks or of a /proc/PID/fdinfo "lock:" line on byte `offset` of the file
// `device`:`number`; the process id it names (-1 for a lock of an open file, which
// belongs to no one process).
bool lockLineCovers(const std::string& line, dev_t device, ino_t number, std::uint64_t offset,
                    long& process) {
    std::istringstream words(line);
    std::string word, kind, advisory, access, file, start, end;
    words >> word;
    if (word == "lock:") words >> word;
    words >> kind;
    if (kind == "->") return false;  // a waiter, not a holder
    words >> advisory >> access >> process >> file >> start >> end;
    if (words.fail()) return false;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(file.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) return false;
    if (major != ::major(device) || minor != ::minor(device) || inode != number) return false;
    const unsigned long long first = std::strtoull(start.c_str(), nullptr, 10);
    const bool toEnd = end == "EOF";
    const unsigned long long last = toEnd ? 0 : std::strtoull(end.c_str(), nullptr, 10);
    return first <= offset && (toEnd || offset <= last);
}

uid_t ownerOfProcess(long process, bool& known) {
    struct stat info {};
    known = ::stat(("/proc/" + std::to_string(process)).c_str(), &info) == 0;
    return info.st_uid;
}

}  // namespace

// The kernel tells who holds a lock only in /proc/locks, and there without the process for
// a lock of an open file (the kind the tool takes). The processes of the user's own show
// their locks in /proc/PID/fdinfo: a lock that none of them holds is another user's.
LockHolder lockHolder(const FileFacts& file) {
    LockHolder holder;
    std::string folder, name;
    if (lockPlace(file, folder, name) != FileProblem::None) return holder;
    struct stat lockFile {};
    if (::stat(((folder == "/" ? folder : folder + "/") + LockFileName).c_str(), &lockFile) != 0)
        return holder;
    const std::uint64_t offset = detail::lockOffsetOf(name);
    std::ifstream locks("/proc/locks");
    std::string line;
    bool held = false;
    long process = -1;
    while (std::getline(locks, line)) {
        long named = -1;
        if (lockLineCovers(line, lockFile.st_dev, lockFile.st_ino, offset, named)) {
            held = true;
            if (named > 0) process = named;
        }
    }
    if (!held) return holder;  // let go meanwhile, or not to be seen
    if (process <= 0) {
        FolderHandle processes(::opendir("/proc"));
        for (const dirent* entry = processes ? ::readdir(processes.get()) : nullptr;
             entry != nullptr && process <= 0; entry = ::readdir(processes.get())) {
            const long id = std::strtol(entry->d_name, nullptr, 10);
            if (id <= 0 || id == ::getpid()) continue;
            const std::string fds = "/proc/" + std::to_string(id) + "/fdinfo";
            FolderHandle opened(::opendir(fds.c_str()));
            for (const dirent* fdEntry = opened ? ::readdir(opened.get()) : nullptr;
                 fdEntry != nullptr && process <= 0; fdEntry = ::readdir(opened.get())) {
                if (fdEntry->d_name[0] == '.') continue;
                std::ifstream info(fds + "/" + fdEntry->d_name);
                while (std::getline(info, line)) {
                    long named = -1;
                    if (line.rfind("lock:", 0) == 0 &&
                        lockLineCovers(line, lockFile.st_dev, lockFile.st_ino, offset, named))
                        process = id;
                }
            }
        }
    }
    holder.known = true;
    if (process <= 0) {
        // None of the user's own processes holds it (root sees them all).
        holder.otherUser = ::geteuid() != 0;
        return holder;
    }
    holder.process = process;
    bool known = false;
    const uid_t owner = ownerOfProcess(process, known);
    holder.otherUser = known && owner != ::geteuid();
    if (known) holder.user = userName(owner);
    return holder;
}

// The deepest folder is tried first: most often only it is missing (a track's first
// version), and each folder above would cost a call that finds it there. The folders are
// the store's (nothing else makes folders on POSIX), the player's alone, as the XDG base
// directories are to be made.
FileProblem makeFolders(const std::string& folder) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty() || ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST)
        return FileProblem::None;
    const std::size_t slash = path.rfind('/');
    if (errno != ENOENT || slash == std::string::npos || slash == 0)
        return problemOf(errno, FileProblem::FolderRefusesNewFiles);
    const FileProblem above = makeFolders(path.substr(0, slash));
    if (above != FileProblem::None) return above;
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return FileProblem::None;
    return problemOf(errno, FileProblem::FolderRefusesNewFiles);
}

FileProblem makePrivate(const std::string& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return problemOf(errno);
    // Another user's folder is not the player's to close.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) == 0)
        return FileProblem::None;
    return ::chmod(folder.c_str(), info.st_mode & 07700) == 0 ? FileProblem::None
                                                              : problemOf(errno);
}

FileProblem checkNewName(const std::string& folder, const std::string& name) {
    errno = 0;
    const long longest = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    if (longest > 0 && name.size() > static_cast<std::size_t>(longest))
        return FileProblem::NameTooLong;
    return FileProblem::None;
}

void closeNative(NativeHandle handle) { ::close(fd(handle)); }

bool isFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

FileProblem listFolder(const std::string& path, std::vector<FolderEntry>& entries) {
    entries.clear();
    FolderHandle folder(::opendir(path.c_str()));
    if (!folder) return problemOf(errno);
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(folder.get());
        if (entry == nullptr) return errno == 0 ? FileProblem::None : problemOf(errno);
        const std::string name = entry->d_name;
        if (name != "." && name != "..") entries.push_back({name, true});
    }
}

FileProblem removeName(const std::string& path) {
    return ::unlink(path.c_str()) == 0 ? FileProblem::None : problemOf(errno);
}

bool nameTaken(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

bool fileStamp(const std::string& path, std::int64_t& size, std::int64_t& modifiedNs) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    size = info.st_size;
    modifiedNs =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    return true;
}

bool touchFile(const std::string& path, std::int64_t seconds) {
    if (seconds < 0) return ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) == 0;
    const struct timespec times[2] = {{static_cast<time_t>(seconds), 0},
                                      {static_cast<time_t>(seconds), 0}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool linkOfAnotherUser(const std::string& path, const FileFacts& target, std::string& owner) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return false;
    if (link.st_uid == ::geteuid()) return false;
    if (target.exists && target.owner.size() >= 4 && link.st_uid == ownerPart(target.owner, 0))
        return false;
    owner = userName(link.st_uid);
    return true;
}

NativeHandle openForReading(const std::string& path, FileProblem* why) {
    FileProblem problem = FileProblem::None;
    NativeHandle opened = InvalidHandle;
    // The type is checked before the open, which would wait for a writer on a pipe, and
    // again after it, in case the name was given to something else in between.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        problem = problemOf(errno);
    } else if (!S_ISREG(info.st_mode)) {
        problem = FileProblem::NotRegularFile;
    } else {
        const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (file < 0) {
            problem = problemOf(errno);
        } else if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(file);
            problem = FileProblem::NotRegularFile;
        } else {
            opened = file;
        }
    }
    if (why != nullptr) *why = problem;
    return opened;
}

std::int64_t fileLength(NativeHandle file) {
    struct stat info {};
    if (::fstat(fd(file), &info) != 0) return -1;
    return info.st_size;
}

std::int64_t readBytes(NativeHandle file, void* dest, std::int64_t count) {
    std::int64_t total = 0;
    auto* out = static_cast<char*>(dest);
    while (total < count) {
        const ssize_t got =
            ::read(fd(file), out + total,
                   static_cast<std::size_t>(std::min<std::int64_t>(count - total, 1 << 30)));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        total += got;
    }
    return total;
}

bool rewindFile(NativeHandle file) { return ::lseek(fd(file), 0, SEEK_SET) == 0; }

bool seekFile(NativeHandle file, std::int64_t offset) {
    return ::lseek(fd(file), static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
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
        steps.virtualStoreOf = [](const std::string&) { return std::optional<std::string>(); };
        return steps;
    }();
    return files;
}

}  // namespace os
