#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "os/file_access.h"

// POSIX has no share modes: other programs are never locked out here, and a rename
// over an open file succeeds, so the in-place fallback is reached only through the
// test seam.

namespace os {

void closeNative(NativeHandle handle) { ::close(static_cast<int>(handle)); }

NativeHandle openForReading(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return InvalidHandle;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        return InvalidHandle;
    }
    return fd;
}

std::int64_t fileLength(NativeHandle file) {
    struct stat info {};
    if (::fstat(static_cast<int>(file), &info) != 0) return -1;
    return info.st_size;
}

std::int64_t readBytes(NativeHandle file, void* dest, std::int64_t count) {
    std::int64_t total = 0;
    auto* out = static_cast<char*>(dest);
    while (total < count) {
        const ssize_t got =
            ::read(static_cast<int>(file), out + total,
                   static_cast<std::size_t>(std::min<std::int64_t>(count - total, 1 << 30)));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        total += got;
    }
    return total;
}

bool rewindFile(NativeHandle file) { return ::lseek(static_cast<int>(file), 0, SEEK_SET) == 0; }

bool fileExists(const std::string& path) {
    FileHandle file(openForReading(path));
    return static_cast<bool>(file);
}

namespace detail {

NativeHandle createExclusive(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return fd < 0 ? InvalidHandle : fd;
}

NativeHandle openForUpdate(const std::string& path, Failure& why) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) why = (errno == EBUSY || errno == ETXTBSY) ? Failure::InUse : Failure::Other;
    return fd < 0 ? InvalidHandle : fd;
}

bool writeAll(NativeHandle file, const std::uint8_t* data, std::size_t size) {
    std::size_t total = 0;
    while (total < size) {
        const ssize_t put = ::write(static_cast<int>(file), data + total, size - total);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        total += static_cast<std::size_t>(put);
    }
    return true;
}

bool flush(NativeHandle file) { return ::fsync(static_cast<int>(file)) == 0; }

bool truncateHere(NativeHandle file) {
    const off_t here = ::lseek(static_cast<int>(file), 0, SEEK_CUR);
    return here >= 0 && ::ftruncate(static_cast<int>(file), here) == 0;
}

bool replaceWith(const std::string& source, const std::string& target, Failure& why) {
    if (std::rename(source.c_str(), target.c_str()) == 0) return true;
    why = errno == EBUSY ? Failure::InUse : Failure::Other;
    return false;
}

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

// Root may write any file, so the permission bits decide rather than access(2): a
// player who marks a track read-only expects it to stay untouched.
bool isReadOnly(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

void pause(int milliseconds) {
    timespec delay{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    ::nanosleep(&delay, nullptr);
}

}  // namespace detail
}  // namespace os
