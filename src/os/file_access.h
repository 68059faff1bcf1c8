#pragma once

// The file layer: the only place that talks to the operating system about files.
// One implementation for Win32 (file_access_win32.cpp) and one for POSIX
// (file_access_posix.cpp); the safe-write procedure above them is shared.

#include <cstddef>
#include <cstdint>
#include <string>

namespace os {

using NativeHandle = std::intptr_t;
constexpr NativeHandle InvalidHandle = -1;

void closeNative(NativeHandle handle);

// Owns one open file; closes it once, and cannot be copied.
struct FileHandle {
    NativeHandle h = InvalidHandle;
    FileHandle() = default;
    explicit FileHandle(NativeHandle handle) : h(handle) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { reset(); }
    void reset() {
        if (h != InvalidHandle) closeNative(h);
        h = InvalidHandle;
    }
    explicit operator bool() const { return h != InvalidHandle; }
};

// Opens an existing file with read access only; other processes may read it
// meanwhile but not write it. An invalid handle when it cannot be opened.
NativeHandle openForReading(const std::string& path);

// Length of an open file in bytes, or -1.
std::int64_t fileLength(NativeHandle file);

// Reads up to `count` bytes from the current position; the number of bytes read.
std::int64_t readBytes(NativeHandle file, void* dest, std::int64_t count);

// Moves the position of an open file back to its start.
bool rewindFile(NativeHandle file);

// A file exists when it can be opened for reading.
bool fileExists(const std::string& path);

// Puts `size` bytes into the file at `path` so that it is either fully written or
// left exactly as it was. New bytes are written beside the file and moved over it in
// one step; when another program holds the file open so that it cannot be replaced,
// it is rewritten in place instead and restored on failure. A read-only file is never
// written. True only when every step succeeded.
bool writeFileSafely(const std::string& path, const std::uint8_t* data, std::size_t size);

// The name of the file that writeFileSafely writes beside `path` before moving it.
std::string temporaryPathFor(const std::string& path);

// Test seam for the safe write. `failAt` makes that step (counted from 1) of each
// following write fail as an I/O error would, or as a file held by another program
// would with `failAsInUse`; a failing write step first writes half of its bytes, as
// on a full disk. `targetHeld` makes every replace fail as while the game holds the
// file open. The default plan injects nothing.
struct WriteFaults {
    int failAt = 0;
    bool failAsInUse = false;
    bool targetHeld = false;
};
void injectWriteFaults(const WriteFaults& plan);

// The number of steps the last safe write took, so that a test can walk them all.
int stepsOfLastWrite();

// Primitives of the safe write, one set per platform.
namespace detail {
enum class Failure { None, InUse, Other };
NativeHandle createExclusive(const std::string& path);              // empty file, no sharing
NativeHandle openForUpdate(const std::string& path, Failure& why);  // existing, not truncated
bool writeAll(NativeHandle file, const std::uint8_t* data, std::size_t size);
bool flush(NativeHandle file);
bool truncateHere(NativeHandle file);
bool replaceWith(const std::string& source, const std::string& target, Failure& why);
bool removeFile(const std::string& path);
bool isReadOnly(const std::string& path);
void pause(int milliseconds);
}  // namespace detail

}  // namespace os
