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
    Changed,      // the file no longer holds what was read from it
    Interrupted,  // the user asked the program to stop while it waited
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
// Moves the position of an open file to `offset` bytes from its start.
bool seekFile(NativeHandle file, std::int64_t offset);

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

// A file's size and the time it was last written, in nanoseconds since 1970; false when
// it cannot be looked at. A version's file carries the time it was last kept in it.
bool fileStamp(const std::string& path, std::int64_t& size, std::int64_t& modifiedNs);
// Sets the time the file was last written to now, or to `seconds` since 1970.
bool touchFile(const std::string& path, std::int64_t seconds = -1);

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

// Makes the folder and any of its parents that are missing, as FileSystem::makeFolders.
FileProblem makeFolders(const std::string& folder);

// Whether `name` may be made in `folder`: NameTooLong when the file system takes no name
// that long. (Other refusals show only when the file is made.)
FileProblem checkNewName(const std::string& folder, const std::string& name);

void unlockNative(NativeHandle handle);
// The lock of one track name, which every writer of the tool on the machine takes before
// it reads a track it will write and keeps to its last step: the window, tarvik-cli.exe
// under Wine and the native tarvik-cli alike, so that two runs on one track happen one
// after the other. It is a byte of the folder's lock file (LockFileName) chosen by the
// track's name, locked as Windows and POSIX both see it (Wine passes a Windows lock on
// to the file system as a POSIX record lock). The name, not the file, is what is locked,
// so the lock holds across the tool's own renames and covers a track not made yet; other
// programs do not see it. A process may take it again while it holds it.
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
    // When the file was made: on Win32 its creation time (100 ns since 1601), on POSIX its
    // birth time where the file system keeps one (ns since 1970); 0: unknown.
    std::int64_t created = 0;
    std::int64_t size = -1;     // bytes, for an existing file
    std::int64_t modified = 0;  // the last write, in the units of `created`; 0: unknown
    // What a new file beside it would not have (Win32), so that the file is rewritten in
    // place: encryption, compression, or access entries of its own rather than only
    // those its folder gives every new file.
    bool encrypted = false;
    bool compressed = false;
    bool explicitAccess = false;
};

// What is at a name itself, a link not followed: whether it can be a file of the tool's
// own, which is always a regular file of the user who runs it.
struct NameFacts {
    bool exists = false;
    bool regular = false;  // a regular file, not a link
    bool link = false;
    // Owned by the user (on Win32 by the user or the owner the user's files get; an owner
    // the system does not tell counts as the user's, as every file under Wine is).
    bool mine = false;
    std::vector<std::uint8_t> owner;  // POSIX: the user id in four bytes; Win32: the SID
    std::string ownerName;            // "nobody"; "#1234" for an id without a name
    // The user may move it away: on POSIX not in a sticky folder of another user's file.
    bool movable = true;
    // The user may open it for reading and writing.
    bool usable = true;
};
FileProblem lookAtName(const std::string& path, NameFacts& facts);
// Whether the owner of `name` is the owner of the file `file`.
bool sameOwner(const NameFacts& name, const FileFacts& file);

// A file at one of the tool's names beside a track that the tool will neither use nor
// remove, since it cannot prove it its own (another user's, a link, not a regular file).
struct StrangeFile {
    std::string path;
    bool lockFile = false;  // the folder's lock file
    std::string what;       // "belongs to user nobody", "is a link (user nobody's)"
};
// Looks at the lock file beside the file `file` describes (with `lockFile`), and at the
// names of its new bytes and of its journal, for such a file: true when one is there. A
// lock file of another user is used when the user may read and write it, as every run of
// the tool makes it: fellow players who share a folder share its lock file. A journal of
// the user or of the track's owner is left to recovery, and (with `movableJournals`) so
// is one that recovery may set aside.
// With LockFileOnly, only the lock file is looked at: the names of the new bytes and of the
// journal are looked for under the lock, by recovery and by the exclusive creation.
enum class ToolNames { All, LockFileOnly };
bool findStrangeFile(const FileFacts& file, bool lockFile, bool movableJournals, StrangeFile& found,
                     ToolNames toolNames = ToolNames::All);

// Who holds the lock of a file when FileSystem::lock found it held.
struct LockHolder {
    bool known = false;      // a process that holds it was seen
    bool otherUser = false;  // a process of another user holds it
    std::string user;        // its owner's name, where it can be told
    long process = 0;        // its id, where it can be told
};
LockHolder lockHolder(const FileFacts& file);
// Whether the name `path` is itself a link (not only a path through one) that another
// user made: its own owner is neither the user running the tool nor the owner of the
// track `track` (as inspect described it; nothing there: only the user counts). `owner`
// then names that user. A link the player made, or the track's owner, is the player's
// own way to a track; one that another member of a shared folder put at a track's name,
// or a copy's, may lead to any file of the player's. Windows gives a link no owner apart
// from its folder's rights: false there.
bool linkOfAnotherUser(const std::string& path, const FileFacts& track, std::string& owner);

// The folder's lock file: made once, empty, hidden, and kept, since removing it while
// another run waits on it would let two runs in.
inline const char* const LockFileName = ".tarvik-lock";

// The files the safe write keeps beside a file while it writes it, by fixed names that
// name the file, so that a load after a crash finds them: the new bytes before they
// replace the file, and the journal of a rewrite in place (what the file was and what it
// is to become). A name too long for a file system gets names of a hash of it instead.
struct WriteNames {
    std::string fresh;    // "<name>.tarvik-new"
    std::string journal;  // "<name>.tarvik-journal"
};
// The names beside the file `path` (in its folder, as spelled), and the hashed ones that
// a long name gets. Every build has given the hashed names to long names only, by the one
// rule of writeNames, so recovery looks for writeNames alone.
WriteNames writeNames(const std::string& path);
WriteNames hashedWriteNames(const std::string& path);

// True for the names the safe write gives its own files, old and new, so that what a
// crash left behind can be told from the player's files.
bool isToolFileName(const std::string& fileName);
// The random names of earlier versions' temporary files: ".tarvik-<12 letters>.tmp".
bool isOldTemporaryName(const std::string& fileName);

// The steps a safe write is made of, one list for the members, the system's own
// (systemFiles()) and every wrapper a test puts around them: a step added here is walked by
// the crash tests without a second list to keep.
#define TARVIK_FILE_SYSTEM_STEPS(STEP)                                                        \
    /* What the path names once links are followed, and what a file in its place carries. */  \
    STEP(inspect, FileProblem(const std::string& path, FileFacts& facts))                     \
    /* Opens the existing file for writing, without truncating, and closes it at once. */     \
    STEP(checkWriteAccess, FileProblem(const std::string& target))                            \
    /* A new, empty file: AlreadyExists when anything is there, a link included, which is */  \
    /* never followed; FolderRefusesNewFiles when the folder lets nothing be made. */         \
    STEP(createExclusive, FileProblem(const std::string& path, FileHandle& file))             \
    /* The same for a file of the store of versions, which only its owner may read or */      \
    /* write: 0600 on POSIX and under Wine, on Windows what the player's profile gives. */    \
    STEP(createPrivate, FileProblem(const std::string& path, FileHandle& file))               \
    /* Gives a new file the mode, owner, attributes and creation time of `like`, and the */   \
    /* archive attribute; NoPermission when the owner cannot be given. */                     \
    STEP(takeIdentity, FileProblem(NativeHandle file, const FileFacts& like))                 \
    STEP(write, FileProblem(NativeHandle file, const std::uint8_t* data, std::size_t size))   \
    STEP(flush, FileProblem(NativeHandle file))                                               \
    /* Cuts the file at its position. */                                                      \
    STEP(endHere, FileProblem(NativeHandle file))                                             \
    STEP(replace, FileProblem(const std::string& source, const std::string& target))          \
    /* Moves `source` to `target` only when nothing is there yet: AlreadyExists otherwise. */ \
    STEP(placeNew, FileProblem(const std::string& source, const std::string& target))         \
    /* Opens the existing file for reading and writing, not truncated; no other program */    \
    /* may write it meanwhile. */                                                             \
    STEP(openForUpdate, FileProblem(const std::string& target, FileHandle& file))             \
    STEP(readAll, FileProblem(NativeHandle file, std::vector<std::uint8_t>& bytes))           \
    STEP(rewind, FileProblem(NativeHandle file))                                              \
    /* Removes a file of the tool's own, which is never a link. */                            \
    STEP(remove, FileProblem(const std::string& path))                                        \
    /* Takes a name out of its folder; a link goes, not the file it leads to. */              \
    STEP(removeName, FileProblem(const std::string& path))                                    \
    /* Adds the bytes at the end of the file, made private (as createPrivate) when there */   \
    /* is none; not flushed. */                                                               \
    STEP(appendTo,                                                                            \
         FileProblem(const std::string& path, const std::uint8_t* data, std::size_t size))    \
    /* Makes what a folder holds now survive a power cut: names made, moved, removed. */      \
    STEP(flushFolder, FileProblem(const std::string& folder))                                 \
    /* Makes the folder and any of its parents that are missing, for their owner alone: */    \
    /* 0700 on POSIX and under Wine, on Windows what the folder above passes down. */         \
    STEP(makeFolders, FileProblem(const std::string& folder))                                 \
    /* Takes from an existing folder of the player's what others may do in it, as */          \
    /* makeFolders makes it: on POSIX and under Wine; nothing on Windows. */                  \
    STEP(makePrivate, FileProblem(const std::string& folder))                                 \
    STEP(pause, void(int milliseconds))                                                       \
    /* Whether the existing file begins with the `count` bytes at `bytes`, and its length. */ \
    STEP(compareStart, FileProblem(const std::string& target, const std::uint8_t* bytes,      \
                                   std::size_t count, bool& holds, std::int64_t& length))     \
    /* Takes the lock of the file that inspect described (see FileLock), waiting up to */     \
    /* `waitMs` for another run of the tool; HeldByAnotherProgram if it does not come free */ \
    STEP(lock, FileProblem(const FileFacts& file, int waitMs, FileLock& lock))                \
    /* Where Windows keeps an old game's copy of the file at `path` (its VirtualStore), or */ \
    /* none where it keeps none: outside the protected folders, and on POSIX. */              \
    STEP(virtualStoreOf, std::optional<std::string>(const std::string& path))

struct FileSystem {
#define TARVIK_DECLARE_STEP(name, signature) std::function<signature> name;
    TARVIK_FILE_SYSTEM_STEPS(TARVIK_DECLARE_STEP)
#undef TARVIK_DECLARE_STEP
};
const FileSystem& systemFiles();

// Takes the lock of the file at `path`, as FileSystem::lock does once inspect has found it.
FileProblem lockPath(const std::string& path, int waitMs, FileLock& lock,
                     const FileSystem& files = systemFiles());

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
// exactly as it was, also across a crash. A link is followed: its target gets the bytes
// and the link stays. The new bytes are written beside the file (WriteNames::fresh) and
// moved over it in one step when the new file can be the old one in every way that
// matters (one link; its mode, owner and attributes; not encrypted or compressed, no
// access entries of its own); otherwise, and when another program holds the file so that
// it cannot be replaced, the file is rewritten in place behind a journal
// (WriteNames::journal) that holds its old and new bytes and is flushed with its folder
// before the first byte of the file is written: a write cut short is finished or undone
// by recoverInterruptedWrite. `unchanged` is compared at the last moment: just before the
// rename, or in place just before the first byte goes down. A read-only file, a file the
// user may not write, anything but a regular file and a link that leads nowhere are
// never written. A missing file is made, unless `unchanged` expects bytes of it.
WriteResult writeFileSafely(const std::string& path, const std::uint8_t* data, std::size_t size,
                            const FileSystem& files = systemFiles(),
                            const Unchanged& unchanged = Unchanged());
// The same for a file that checkWritable has just found writable and described. A rename
// over the file is itself flushed to disk before this returns when `flushRename` says so:
// where a step that follows must not survive a power cut without it.
// With `linkStops`, a link of the user's own at the name of the new bytes stops the write
// (AlreadyExists) as another user's file there always does, rather than being taken away.
WriteResult writeFileSafely(const FileFacts& facts, const std::uint8_t* data, std::size_t size,
                            const FileSystem& files, const Unchanged& unchanged,
                            bool flushRename = false, bool linkStops = false);

// What would stop writeFileSafely before it writes anything: the file not a regular
// file, read-only, or not open for writing to the user. (That the folder lets nothing
// new be made shows only when the write tries.)
FileProblem checkWritable(const std::string& path, const FileSystem& files = systemFiles(),
                          FileFacts* facts = nullptr);

// Makes a new file at `path` with the same care, flushed with its folder; never replaces
// anything that is there (AlreadyExists). The file takes the mode, owner and attributes
// of the file at `modelPath` where the user may give them (a copy of a track keeps the
// track's).
WriteResult writeNewFileSafely(const std::string& path, const std::uint8_t* data, std::size_t size,
                               const std::string& modelPath = std::string(),
                               const FileSystem& files = systemFiles());

// What a write that a crash or a kill cut short left beside a file, and what was done
// about it. Called under the file's lock, before the file is read for a write or a load.
struct Recovery {
    // A journal was there: the file now holds either the old or the new bytes it names.
    bool journalFound = false;
    // The file held neither, and its old bytes were put back: the player is told.
    bool putBack = false;
    // Another program saved the file since the journal was made (in place, or as a new
    // file), or removed it: it is left as it is, and the journal is set aside.
    bool replacedSince = false;
    // The new bytes of a rename that never happened were removed.
    bool freshRemoved = false;
    // A journal that does not belong to the track's last write (another track's, another
    // user's, one whose track was saved since by another program): never applied, and
    // set aside under `setAsideAs` (empty: it could not be moved and stays).
    std::string strayJournal;
    std::string strayWhy;  // "it names hill.trk", "it belongs to user nobody"
    std::string setAsideAs;
    // Something is in the way that is not the tool's (the journal's name taken by a
    // folder, say), or the old bytes could not be put back, or what the file held could
    // not be kept first (`currentNotKept`): the journal stays.
    FileProblem problem = FileProblem::None;
    bool currentNotKept = false;
    std::string blockingName;
    // The journal's name, or (when looked for) the new bytes' name, was taken when looked
    // at: something may still be there that the tool cannot prove its own.
    bool namesTaken = false;
};
// What recovery looks for. A write skips the new bytes' name: its exclusive creation of that
// name finds a leftover there and takes it away when it is the user's own regular file.
enum class RecoveryLooks { JournalAndFresh, JournalOnly };
// Keeps the bytes a file holds before recovery writes over them; false when they could
// not be kept, and the journal then stays. Null: nothing is kept first.
using KeepOldBytes = std::function<bool(const std::vector<std::uint8_t>& bytes)>;
// Whether bytes are a whole file of their kind, as a program's save leaves it (for a
// track: that it loads). Null: any bytes are.
using LooksWhole = std::function<bool(const std::vector<std::uint8_t>& bytes)>;

// Looks for the journal and the new bytes' file of the file at `path` (writeNames) and mends what
// they show. A journal is applied only when it is the user's own regular file or its file's
// owner's, names that file, was made for that very file (its number and birth time), and the file
// now holds what a write of it cut short leaves: at every place the old or the new byte; or, after
// a power cut, bytes that are no whole file (`looksWhole`), where the disk lost what was not yet
// flushed. Its file then gets the old bytes back, once `keepCurrent` has kept what it holds; a file
// that holds the old or the new bytes whole needs nothing. Any other journal is never applied and
// is set aside. A journal cut short (the file was never touched) and a fresh file of the user's own
// are removed.
Recovery recoverInterruptedWrite(const std::string& path, const FileSystem& files,
                                 const KeepOldBytes& keepCurrent,
                                 const LooksWhole& looksWhole = nullptr);
// The same for the file that inspect described, which costs little when nothing is there.
Recovery recoverInterruptedWrite(const FileFacts& facts, const FileSystem& files,
                                 const KeepOldBytes& keepCurrent,
                                 const LooksWhole& looksWhole = nullptr,
                                 RecoveryLooks looks = RecoveryLooks::JournalAndFresh);

// The journal's own form, for recovery and for tests: what the journal at `bytes` holds.
struct Journal {
    std::string name;  // the file name it was written for
    std::uint64_t fileNumber = 0;
    // The file as it was when the journal was made (FileFacts); 0 and -1: not told, as in
    // the journals of earlier versions.
    std::int64_t created = 0;
    std::int64_t size = -1;
    std::int64_t modified = 0;
    std::vector<std::uint8_t> oldBytes;
    std::vector<std::uint8_t> newBytes;
};
// False when the bytes are not a whole journal (cut short, garbled, or not ours).
bool parseJournal(const std::vector<std::uint8_t>& bytes, Journal& journal);

// Steps of systemFiles() that need nothing but the calls above; shared by the platforms.
namespace detail {
FileProblem readAll(NativeHandle file, std::vector<std::uint8_t>& bytes);
FileProblem rewind(NativeHandle file);
// Whether the open file, from its position, holds the `count` bytes at `bytes`: read a
// piece at a time, so that a look at a large track takes no memory of its size.
FileProblem compareFrom(NativeHandle file, const std::uint8_t* bytes, std::size_t count,
                        bool& holds);
// A name nobody can guess in advance: ".tarvik-<12 letters>.tmp".
std::string randomName();
// The byte of a folder's lock file that stands for the file name `utf8Name` (its letters
// A to Z folded, as Windows matches names): the same on every platform for one name.
std::uint64_t lockOffsetOf(const std::string& utf8Name);
}  // namespace detail

}  // namespace os
