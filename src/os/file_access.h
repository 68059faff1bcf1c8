#pragma once

// The file layer: the only place that talks to the operating system about files.
// One implementation for Win32 (file_access_win32.cpp) and one for POSIX
// (file_access_posix.cpp); the safe write above them is shared (safe_write.cpp).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "os/owned.h"

namespace os {

using NativeHandle = std::intptr_t;
constexpr NativeHandle InvalidHandle = -1;

void closeNative(NativeHandle handle);
using FileHandle = Owned<ClosedBy<NativeHandle, closeNative, InvalidHandle>>;

// Why a file could not be read or written.
enum class FileProblem {
    None,
    NotFound,               // the file, or the folder it should be in, is not there
    NotRegularFile,         // a folder, a pipe, a device
    ReadOnly,               // marked read-only, or on a read-only file system
    NoPermission,           // the user may not open it for writing (or reading)
    FolderRefusesNewFiles,  // nothing new may be made beside it
    DiskFull,
    HeldByAnotherProgram,
    AlreadyExists,  // writeNewFileSafely only
    NameTooLong,
    Changed,  // the file no longer holds what was read from it
    IoError,
};

// The cause in a few words, as tarvik-cli prints it ("no permission to write").
const char* describe(FileProblem problem);

// Opens an existing regular file with read access only; other processes may read it
// meanwhile but not write it. A folder, a pipe or a device is refused without waiting
// on it. An invalid handle when it cannot be opened, with the cause in `why`.
NativeHandle openForReading(const std::string& path, FileProblem* why = nullptr);

// Length of an open file in bytes, or -1.
std::int64_t fileLength(NativeHandle file);

// Reads up to `count` bytes from the current position; the number of bytes read.
std::int64_t readBytes(NativeHandle file, void* dest, std::int64_t count);

// Moves the position of an open file back to its start.
bool rewindFile(NativeHandle file);

// A file exists when it can be opened for reading.
bool fileExists(const std::string& path);

// What readWholeFile found.
struct WholeRead {
    bool whole = false;  // every byte of the file is read
    bool opened = false;
    FileProblem openProblem = FileProblem::None;  // why it did not open
    std::int64_t length = -1;                     // once open; -1 when it cannot be told
};

// Reads the file at `path` whole into `bytes`, unless it holds more than `limit` bytes.
// What is not read whole leaves in `bytes` only what was read: nothing when the file did
// not open, its length is unknown or above the limit.
WholeRead readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes,
                        std::int64_t limit = INT64_MAX);

// True when `path` names a folder, or a link to one.
bool isFolder(const std::string& path);

// A name in a folder. On Win32 a name that the system's code page cannot spell comes as
// near as the code page gets, with `exact` false: no file opens under that name.
struct FolderEntry {
    std::string name;
    bool exact = true;
};

// The names in the folder at `path`, without "." and "..", in no particular order.
FileProblem listFolder(const std::string& path, std::vector<FolderEntry>& entries);

// Takes the name `path` out of its folder; a link goes, not the file it leads to.
FileProblem removeName(const std::string& path);

// Whether anything has the name `path`: a file, a folder, a link even if it leads nowhere,
// or something that cannot be looked at. Cheaper than inspect(): links are not followed.
bool nameTaken(const std::string& path);

// Which file a name reaches: the same device and file number (on Win32 the volume and
// file index) is the same file, whatever names and links lead to it.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t number = 0;
    bool operator==(const FileId& other) const {
        return device == other.device && number == other.number;
    }
    bool operator<(const FileId& other) const {
        return device != other.device ? device < other.device : number < other.number;
    }
};

// Makes the folder and any of its parents that are missing.
FileProblem makeFolders(const std::string& folder);

// Whether `name` may be made in `folder`: NameTooLong when the file system takes no name
// that long. (Other refusals show only when the file is made.)
FileProblem checkNewName(const std::string& folder, const std::string& name);

void unlockNative(NativeHandle handle);
// A lock on a file that every run of the tool takes before it reads a track it will write
// and keeps to its last step, so that two runs on one track happen one after the other.
// Other programs do not see it. A process may take it again while it holds it.
using FileLock = Owned<ClosedBy<NativeHandle, unlockNative, InvalidHandle>>;

// What a path names once every link on it is followed, and what a file put in its
// place must carry to be the same file.
struct FileFacts {
    // The file the path ends at, in the platform's own spelling (on Win32 a UTF-8
    // extended-length path, free of the 260-character limit); where nothing is there
    // yet, the file that a write makes.
    std::string target;
    bool exists = false;
    bool regular = false;
    bool readOnly = false;
    std::uint64_t links = 1;
    std::uint32_t mode = 0;  // POSIX permission bits
    // The owner: on POSIX the user and group ids in four bytes each, on Win32 the SID.
    std::vector<std::uint8_t> owner;
    std::uint32_t attributes = 0;  // Win32 attributes a replacement keeps
    FileId id;                     // for an existing file
    std::int64_t created = 0;      // Win32 creation time (100 ns since 1601); 0: unknown
    // What a new file beside it would not have (Win32), so that the file is rewritten in
    // place: encryption, compression, or access entries of its own rather than only
    // those its folder gives every new file.
    bool encrypted = false;
    bool compressed = false;
    bool explicitAccess = false;
};

// The steps a safe write is made of. The system's own are systemFiles(); a test hands
// the write a copy with some of them replaced, to make any one step fail.
struct FileSystem {
    std::function<FileProblem(const std::string& path, FileFacts& facts)> inspect;
    // Opens the existing file for writing, without truncating, and closes it at once.
    std::function<FileProblem(const std::string& target)> checkWriteAccess;
    // A fresh name for a temporary file: short, and hard to guess.
    std::function<std::string()> temporaryName;
    // A new, empty file at `path`: AlreadyExists when anything is there, a link included,
    // which is never followed; FolderRefusesNewFiles when the folder lets nothing be made.
    std::function<FileProblem(const std::string& path, FileHandle& file)> createExclusive;
    // Gives a new file the mode, owner, attributes and creation time of `like`, and the
    // archive attribute. NoPermission when the owner cannot be given: the file must then
    // be rewritten in place instead.
    std::function<FileProblem(NativeHandle file, const FileFacts& like)> takeIdentity;
    std::function<FileProblem(NativeHandle file, const std::uint8_t* data, std::size_t size)> write;
    std::function<FileProblem(NativeHandle file)> flush;
    std::function<FileProblem(NativeHandle file)> endHere;  // cuts the file at its position
    std::function<FileProblem(const std::string& source, const std::string& target)> replace;
    // Moves `source` to `target` only when nothing is there yet: AlreadyExists otherwise.
    std::function<FileProblem(const std::string& source, const std::string& target)> placeNew;
    // Opens the existing file for reading and writing, not truncated; no other program
    // may write it meanwhile.
    std::function<FileProblem(const std::string& target, FileHandle& file)> openForUpdate;
    std::function<FileProblem(NativeHandle file, std::vector<std::uint8_t>& bytes)> readAll;
    std::function<FileProblem(NativeHandle file)> rewind;
    std::function<FileProblem(const std::string& path)> remove;
    std::function<void(int milliseconds)> pause;
    // The first `count` bytes of the existing file (fewer when it is shorter) and its length.
    std::function<FileProblem(const std::string& target, std::size_t count,
                              std::vector<std::uint8_t>& bytes, std::int64_t& length)>
        readStart;
    // Takes the lock of the file that `path` names, waiting a while for another run of the
    // tool; HeldByAnotherProgram when it does not come free.
    std::function<FileProblem(const std::string& path, FileLock& lock)> lock;
    // Where Windows keeps an old game's copy of the file at `path` (its VirtualStore), or
    // none where it keeps none: outside the protected folders, and on POSIX.
    std::function<std::optional<std::string>(const std::string& path)> virtualStoreOf;
};
const FileSystem& systemFiles();

struct WriteResult {
    bool ok = false;
    FileProblem problem = FileProblem::None;  // why, when not ok
};

// What the file must still hold for a write to go ahead: the bytes read from it before,
// at its start. A file that holds other bytes there, is shorter, or is gone (and with
// `wholeFile`, one of another length) is left as it is: Changed.
struct Unchanged {
    const std::uint8_t* bytes = nullptr;
    std::size_t count = 0;
    bool wholeFile = false;
    // The file they were read from, when the write goes elsewhere (a new VirtualStore
    // copy); empty: the file written.
    std::string readFrom;
    bool expected() const { return bytes != nullptr; }
};

// Puts `size` bytes into the file at `path` so that it is either fully written or left
// exactly as it was. A link is followed: its target gets the bytes and the link stays.
// The new bytes are written beside the file and moved over it in one step when the new
// file can be the old one in every way that matters (one link; its mode, owner and
// attributes; not encrypted or compressed, no access entries of its own); otherwise, and
// when another program holds the file so that it cannot be replaced, the file is
// rewritten in place, its old bytes kept in a flushed file beside it until the new ones
// are flushed, and restored on failure. A read-only file, a file the user may not write,
// anything but a regular file and a link that leads nowhere are never written. A missing
// file is made, unless `unchanged` expects bytes of it.
WriteResult writeFileSafely(const std::string& path, const std::uint8_t* data, std::size_t size,
                            const FileSystem& files = systemFiles(),
                            const Unchanged& unchanged = Unchanged());

// What would stop writeFileSafely before it writes anything: the file not a regular
// file, read-only, or not open for writing to the user. (That the folder lets nothing
// new be made shows only when the write tries.)
FileProblem checkWritable(const std::string& path, const FileSystem& files = systemFiles());

// Makes a new file at `path` with the same care; never replaces anything that is there
// (AlreadyExists). The file takes the mode, owner and attributes of the file at
// `modelPath` where the user may give them (a copy of a track keeps the track's).
WriteResult writeNewFileSafely(const std::string& path, const std::uint8_t* data, std::size_t size,
                               const std::string& modelPath = std::string(),
                               const FileSystem& files = systemFiles());

// True for the names that newTemporaryName gives, so that a leftover of a crash can be
// told from the player's files.
bool isTemporaryName(const std::string& fileName);

// The system's temporary names, for systemFiles() of each platform.
std::string newTemporaryName();

// Steps of systemFiles() that need nothing but the calls above; shared by the platforms.
namespace detail {
FileProblem readAll(NativeHandle file, std::vector<std::uint8_t>& bytes);
FileProblem rewind(NativeHandle file);
}  // namespace detail

}  // namespace os
