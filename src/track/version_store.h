#pragma once

// Every version of a track that the player had, kept before each write of the tool, in a
// store of the player's own outside the game's folder (os::userStateFolder() + "versions"):
//
//   <root>/<the track's file name>-<8 hex of a hash of its real path>/
//       track.txt      the real path of the track, for a person who looks
//       log.txt        one line per write: time, what was done, from where, and the size
//                      and hash of the track before and after; a line cut short by a crash
//                      is passed over
//       <16 hex>.trk   the bytes of a version, once per content, named by their hash
//
// Under Wine the real path is the Unix one (os::wineUnixPath), as the native tarvik-cli
// has it, so that the two keep one history of a track in one store; characters that
// Windows takes in no name are '_' in the folder's name. The folders are the player's
// alone (0700 on Linux, under Wine too) and so are the files (0600); on Windows they have
// what the player's profile gives.
//
// A version is written and flushed, with its folder, before the write it protects. The
// store is bounded (StoreLimits): nothing goes while it is within its size; beyond it the
// oldest versions outside the kept ones go first, never the newest of a track.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "os/file_access.h"

struct StoreLimits {
    int keepLast = 50;                              // the newest versions of each track
    int keepDays = 30;                              // one a day, the newest of its day
    std::int64_t totalBytes = 256LL * 1024 * 1024;  // the store as a whole
};

// The folder of one track's versions.
struct TrackVersions {
    std::string folder;  // with its closing separator
    std::string track;   // the real path of the track it keeps
    explicit operator bool() const { return !folder.empty(); }
};
// The name a track's folder in the store begins with: its file name, cut where a file
// system would take no longer one, at a character's boundary.
std::string storeFolderName(const std::string& fileName);

// The folder for the track whose real path is `realTrack`; none when `root` is empty.
TrackVersions trackVersions(const std::string& root, const std::string& realTrack);

// The store's folder under the tool's state folder (os::userStateFolder()).
std::string versionsRoot(const std::string& stateFolder);

// Brings the tracks' folders of an earlier store (`earlierRoot`: under Wine the prefix's,
// os::earlierStateFolder(), where 1.2.0 kept them) into the store at `root`, each moved
// whole to the folder its track has there, with track.txt naming the track as the store
// does now. A track that has a folder in `root` already, a folder whose track.txt does not
// read, and one that cannot be moved (another disk) stay where they are; nothing is
// removed. A look that costs one question when there is no earlier store.
void adoptEarlierVersions(const std::string& root, const std::string& earlierRoot,
                          const os::FileSystem& files);

// One write of the tool, as the log keeps it.
struct LogEntry {
    std::int64_t time = 0;  // seconds since 1970, UTC
    std::string action;     // what was done: reset, ghost, undo, restore, recovered
    std::string origin;     // from where: window, F5, tarvik-cli
    std::int64_t sizeBefore = -1;
    std::string before;  // the hash of the track before (a version's name), or none
    std::int64_t sizeAfter = -1;
    std::string after;
};
// Every line of the log that reads, in order, with its number among them from 1; false
// when there is no log. The log is read a piece at a time: any length takes little memory.
bool forEachLogEntry(const TrackVersions& versions,
                     const std::function<void(const LogEntry& entry, std::size_t line)>& each);
std::vector<LogEntry> readLog(const TrackVersions& versions);
// The newest line of the log, read from its end; false when there is none.
bool lastLogEntry(const TrackVersions& versions, LogEntry& entry);

// A version kept: its content once, at the last time it was kept, and what the tool did
// to the track next. The time is the log's, or its file's where that is later (the line of
// its last keeping lost, or the log emptied): what followed is then not known. A version
// whose time nothing tells has the time 0.
struct Version {
    std::string hash;
    std::int64_t size = 0;
    std::int64_t time = 0;
    std::string action;
    std::string origin;
    std::string after;            // what the write that followed left in the track, if known
    std::size_t firstLine = 0;    // the line of the log that first kept it, from 1; 0: none
    std::int64_t firstTime = 0;   // that line's time
    std::size_t lastLine = 0;     // the line of its last keeping; 0: none
    std::int64_t fileTimeNs = 0;  // when its file was last written or kept again
    bool timeFromFile = false;
};
// Newest first; only those whose bytes are in the store.
std::vector<Version> listVersions(const TrackVersions& versions);

// The first version ever kept among `versions` (as listVersions gives them, not empty):
// the track as the player had it before the tool's first write to it, by the log's first
// line, or by the versions' files where they are older than the log.
std::size_t firstVersionKept(const std::vector<Version>& versions);

std::string versionPath(const TrackVersions& versions, const std::string& hash);
bool readVersion(const TrackVersions& versions, const std::string& hash,
                 std::vector<std::uint8_t>& bytes);

// What an undo puts back: the newest version that the track does not hold now, the track
// before the tool's last write (by the log, or by the versions' files where its lines are
// lost), and whether the track has changed since that write (the game saved new records),
// so that its bytes are kept first and the player told. `currentHash` empty: not known.
struct UndoChoice {
    bool found = false;
    LogEntry write;  // the write it undoes, as far as it is known; write.before is the version
    bool changedSince = false;
};
UndoChoice chooseUndo(const TrackVersions& versions, const std::string& currentHash);

// The hash of a track's bytes, as versions are named.
std::string versionHash(const std::uint8_t* bytes, std::size_t size);

// Whether a write cut short left the new bytes of a version in the folder, and takes them
// away; under the track's lock, since they may be another run's that is keeping one now.
bool versionLeftovers(const TrackVersions& versions);
void tidyVersions(const TrackVersions& versions, const os::FileSystem& files);

// Keeps the bytes as a version named `hash` unless the store holds them already, whole
// (read and checked against their name); its file is flushed with its folder before this
// returns. A version kept again has its file's time set to now.
os::FileProblem keepVersion(const TrackVersions& versions, const std::uint8_t* bytes,
                            std::size_t size, const std::string& hash, const os::FileSystem& files);

// Whether a line can be added to the track's log, which is made when there is none: a log
// that cannot be written (read-only, a folder in its place) refuses the write, as a store
// that cannot be written does, rather than lose the write's line without a word.
os::FileProblem logWritable(const TrackVersions& versions, const os::FileSystem& files);

// Adds a line to the track's log (not flushed: a line cut short is passed over).
os::FileProblem logWrite(const TrackVersions& versions, const LogEntry& entry,
                         const os::FileSystem& files);

// What the store's bounds took away, or would.
struct PrunedVersion {
    std::string path;
    std::int64_t time = 0;
    std::int64_t size = 0;
};
struct PruneReport {
    std::int64_t bytesBefore = 0;
    std::int64_t bytesAfter = 0;
    int versionsRemoved = 0;
    int tracks = 0;
    int versions = 0;  // before
    // The versions that the rules keep weigh more than the store's size.
    bool overLimit = false;
    std::vector<PrunedVersion> removed;  // oldest first
};
// Keeps the store within `limits`: nothing goes while it is within its size; beyond it the
// oldest versions outside the kept ones go first (the last keepLast of each track, the
// newest of each of the last keepDays local days, the first ever kept, the newest of each
// track, and any whose line in the log was lost), until it is within its size.
// Notes the time of the prune in the store (pruneDue reads it), and makes the store and the
// tool's folder above it private (FileSystem::makePrivate), unless it is a dry run.
PruneReport pruneVersions(const std::string& root, const StoreLimits& limits, std::int64_t now,
                          const os::FileSystem& files, bool dryRun = false);

// Whether the bounds are to be kept now, by a caller that keeps them on its way (the
// window at its start, tarvik-cli after a call that wrote): a look at every version of a
// season costs a second under Wine, so it is taken once an hour, and at once when the
// caller may have added an eighth of the bound (`grownBy` bytes) since.
bool pruneDue(const std::string& root, std::int64_t now, std::int64_t grownBy,
              const StoreLimits& limits = StoreLimits());
