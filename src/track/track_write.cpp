#include "track/track_write.h"

#include <algorithm>
#include <cstring>

#include "os/byte_order.h"
#include "os/path_parts.h"
#include "os/user_folders.h"
#include "track/version_store.h"

namespace {

TrackProblem problemOf(TrackCause cause) {
    TrackProblem problem;
    problem.cause = cause;
    return problem;
}

WriteOutcome refuse(AppState& app, WriteOutcome& outcome, const TrackProblem& problem) {
    outcome.problem = problem;
    app.lastWriteOk = false;
    app.lastWriteProblem = problem;
    return std::move(outcome);
}

// Why the ghost that a restore needs does not serve: none there, or one that cannot.
TrackProblem missingGhost(const GhostReading& ghost) {
    return problemOf(!ghost.opened && ghost.openProblem == os::FileProblem::NotFound
                         ? TrackCause::NoGhostFile
                         : TrackCause::GhostUnusable);
}

// What the image holds to be written, or why not, after the read under the lock.
TrackProblem planFromImage(const AppState& app, const WriteRequest& request,
                           const GhostReading& ghost, bool& ghostWritten, std::size_t& size) {
    ghostWritten = request.action == WriteAction::RestoreGhost ||
                   (request.action == WriteAction::GhostOrReset && ghostFound(app));
    if (ghostWritten) {
        if (!trackLoaded(app)) return app.loadProblem;
        if (!ghostFound(app)) return missingGhost(ghost);
        if (request.ghostMustMatch && !ghostMatches(app))
            return problemOf(TrackCause::GhostOtherTrack);
        TrackProblem refusal = restoreRefusal(app);
        size =
            static_cast<std::size_t>(app.recordsOffset) + static_cast<std::size_t>(app.ghostSize);
        return refusal;
    }
    if (!trackLoaded(app) && app.trackPath != NoneMarker) return app.loadProblem;
    size = static_cast<std::size_t>(app.recordsOffset) + RecordsBlockSize;
    return resetRefusal(app);
}

#ifdef _WIN32
const char* const Separators = "\\/";
#else
const char* const Separators = "/";
#endif

// A name as a log line may hold it: a control character, or a backslash, as \xNN.
std::string escapedName(const std::string& name) {
    std::string text;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == '\\') {
            static const char digits[] = "0123456789abcdef";
            text += "\\x";
            text += digits[byte >> 4];
            text += digits[byte & 15];
        } else {
            text += c;
        }
    }
    return text;
}

// Whether `path` names a regular file of the user's own: the only kind of file the tool
// ever leaves behind, and so the only kind it takes for its own.
bool ownRegularFile(const std::string& path) {
    os::NameFacts name;
    return os::lookAtName(path, name) == os::FileProblem::None && name.exists && name.regular &&
           name.mine;
}

// The names of earlier versions' temporary files in the folder of `target`, listed once.
const std::vector<Text>& oldLeftoversBeside(AppState& app, const std::string& target) {
    const std::string folder = os::folderPart(target, Separators);
    const auto known = app.oldLeftovers.find(folder);
    if (known != app.oldLeftovers.end()) return known->second;
    std::vector<Text>& names = app.oldLeftovers[folder];
    std::vector<os::FolderEntry> entries;
    os::listFolder(folder, entries);
    for (const os::FolderEntry& entry : entries)
        if (entry.exact && os::isOldTemporaryName(entry.name) &&
            ownRegularFile(folder + entry.name))
            names.push_back(entry.name);
    return names;
}

// Keeps, as a version of the track, a whole track that an earlier version of the tool left
// in a temporary file beside it when a write of it was cut short: its old bytes, or the new
// ones that never replaced it. It is the track's when it is a regular file of the user's
// own that loads as a track and begins with the track's bytes before its records block (a
// reset and a ghost restore never change those). An empty one is the tool's and nothing;
// others belong to other tracks, whose loads take them, or to nobody the tool knows.
void keepOldLeftovers(AppState& app, const os::FileFacts& facts, const TrackVersions& versions,
                      const os::FileSystem& files, MendedWrite& mended) {
    std::vector<Text>& names = app.oldLeftovers[os::folderPart(facts.target, Separators)];
    const std::string folder = os::folderPart(facts.target, Separators);
    TrackRead track;
    readTrackFile(facts.target, track);
    for (auto name = names.begin(); name != names.end();) {
        const std::string path = folder + *name;
        if (!ownRegularFile(path)) {
            name = names.erase(name);
            continue;
        }
        TrackRead read;
        readTrackFile(path, read);
        const bool empty =
            read.opened && read.bytes.empty() && read.problem == TrackCause::TooShort;
        const auto prefix = static_cast<std::size_t>(read.recordsOffset);
        const bool ours =
            read.loaded() && track.loaded() && track.recordsOffset == read.recordsOffset &&
            read.bytes.size() >= prefix + RecordsBlockSize &&
            std::equal(read.bytes.begin(), read.bytes.begin() + prefix, track.bytes.begin());
        if (!empty && !ours) {
            ++name;
            continue;
        }
        if (ours && read.bytes != track.bytes && versions) {
            LogEntry entry;
            entry.time = os::secondsNow();
            entry.action = "recovered";
            entry.origin = "an earlier version's file " + escapedName(*name);
            entry.sizeBefore = static_cast<std::int64_t>(read.bytes.size());
            entry.before = versionHash(read.bytes.data(), read.bytes.size());
            if (keepVersion(versions, read.bytes.data(), read.bytes.size(), entry.before, files) !=
                os::FileProblem::None) {
                ++name;
                continue;
            }
            logWrite(versions, entry, files);
            mended.leftoverKept = true;
            mended.keptAs = versionPath(versions, entry.before);
        } else if (ours && read.bytes != track.bytes) {
            ++name;  // no store to keep it in: it stays where it is
            continue;
        }
        files.removeName(path);
        name = names.erase(name);
    }
}

// Whether bytes are a whole track as a program saves one: a records offset within the
// file, and a full records block after it. What a power cut leaves of a write's pages
// that were not yet flushed is, nearly always, not.
bool looksLikeWholeTrack(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 8 || bytes.size() > static_cast<std::size_t>(TrackImageCapacity))
        return false;
    const auto offset = static_cast<std::int64_t>(os::littleEndian(bytes.data() + 4, 4));
    return offset > 0 && offset + RecordsBlockSize <= static_cast<std::int64_t>(bytes.size());
}

// Mends a cut-short write of the file `facts` describes, under its lock. What the track
// holds is kept as a version before any byte of it is put back.
MendedWrite mendUnderLock(AppState& app, const os::FileFacts& facts, const os::FileSystem& files,
                          TrackProblem* blocked = nullptr,
                          os::RecoveryLooks looks = os::RecoveryLooks::JournalAndFresh,
                          bool* namesTaken = nullptr) {
    MendedWrite mended;
    const TrackVersions versions = trackVersions(app.versionsRoot, facts.target);
    std::string notKept;
    const os::KeepOldBytes keepCurrent = [&](const std::vector<std::uint8_t>& bytes) {
        // Without a store (no home) nothing can be kept; what the track holds then is
        // nothing but the journal's own bytes, or what a power cut garbled of them.
        if (!versions) return true;
        LogEntry entry;
        entry.time = os::secondsNow();
        entry.action = "recovered";
        entry.origin = "a write cut short";
        entry.sizeBefore = static_cast<std::int64_t>(bytes.size());
        entry.before = versionHash(bytes.data(), bytes.size());
        const os::FileProblem problem =
            keepVersion(versions, bytes.data(), bytes.size(), entry.before, files);
        if (problem != os::FileProblem::None) {
            notKept = os::describe(problem);
            return false;
        }
        logWrite(versions, entry, files);
        mended.keptAs = versionPath(versions, entry.before);
        return true;
    };
    const os::Recovery recovery =
        os::recoverInterruptedWrite(facts, files, keepCurrent, looksLikeWholeTrack, looks);
    if (namesTaken != nullptr) *namesTaken = recovery.namesTaken;
    const auto nameOf = [](const std::string& path) {
        return path.substr(os::fileNameStart(path, Separators));
    };
    const bool toldBefore = !recovery.strayJournal.empty() && recovery.setAsideAs.empty() &&
                            !app.strayJournalsTold.insert(recovery.strayJournal).second;
    mended.oldBytesBack = recovery.putBack;
    mended.replacedSince = recovery.replacedSince && !toldBefore;
    if (!recovery.strayJournal.empty() && !toldBefore) {
        mended.strayJournal = nameOf(recovery.strayJournal);
        mended.strayWhy = recovery.strayWhy;
        if (!recovery.setAsideAs.empty()) mended.setAsideAs = nameOf(recovery.setAsideAs);
    }
    if (facts.exists && !oldLeftoversBeside(app, facts.target).empty())
        keepOldLeftovers(app, facts, versions, files, mended);
    if (blocked != nullptr && recovery.problem != os::FileProblem::None) {
        blocked->cause = writeCause(recovery.problem);
        blocked->name = recovery.blockingName;
        if (recovery.currentNotKept) {
            blocked->cause = TrackCause::VersionNotKept;
            blocked->name = notKept;
        }
    }
    return mended;
}

// A file at one of the tool's names beside the track that the tool cannot prove its own,
// as the refusal of a write names it.
TrackProblem strangeFileBeside(const os::FileFacts& target, bool lockFile,
                               os::ToolNames names = os::ToolNames::All) {
    TrackProblem problem;
    os::StrangeFile found;
    // A journal that recovery can set aside does not stop the write.
    if (!os::findStrangeFile(target, lockFile, true, found, names)) return problem;
    problem.cause = TrackCause::StrangeFile;
    problem.name = found.path.substr(os::fileNameStart(found.path, Separators));
    problem.detail = found.what;
    return problem;
}

// Why the lock was not had: another run of the user's, or a process of another user.
TrackProblem lockRefusal(const os::FileFacts& target, os::FileProblem locked) {
    TrackProblem problem = problemOf(writeCause(locked));
    if (locked != os::FileProblem::HeldByAnotherProgram) return problem;
    const os::LockHolder holder = os::lockHolder(target);
    if (!holder.otherUser) return problem;
    problem.cause = TrackCause::HeldByOtherUser;
    if (!holder.user.empty())
        problem.detail = "a process of user " + holder.user +
                         (holder.process > 0 ? " (" + std::to_string(holder.process) + ")" : "");
    return problem;
}

// What the version step found: the track's hash before the write, and whether it kept it.
struct VersionStep {
    TrackProblem problem;
    TrackVersions versions;
    std::string before;  // empty: nothing kept, the write leaves the track as it is
    std::int64_t sizeBefore = -1;
    bool kept = false;
};

// Keeps the track as it is before it is written, unless the store holds those bytes
// already, whole (looked at, not presumed from the log: the player may have cleared the
// store, prune or a disk may have taken the version), or the write leaves them as they
// are: F5 held down writes the same bytes in every pass, and a write that changes nothing
// loses nothing. The log must take the write's line too, or nothing is written.
VersionStep keepTheVersion(AppState& app, const os::FileFacts& target, const TrackRead& now,
                           const std::uint8_t* data, std::size_t size,
                           const os::FileSystem& files) {
    VersionStep step;
    step.versions = trackVersions(app.versionsRoot, target.target);
    const bool whole =
        now.opened && now.problem != TrackCause::TooLarge && now.problem != TrackCause::CannotRead;
    if (!step.versions && app.versionsRequired && whole) {
        step.problem.cause = TrackCause::VersionNotKept;
        step.problem.name = "no folder for the versions is known: HOME is not set";
        return step;
    }
    if (!step.versions || !whole) return step;
    step.sizeBefore = static_cast<std::int64_t>(now.bytes.size());
    if (now.bytes.size() == size && std::memcmp(now.bytes.data(), data, size) == 0) return step;
    step.before = versionHash(now.bytes.data(), now.bytes.size());
    tidyVersions(step.versions, files);
    os::FileProblem problem =
        keepVersion(step.versions, now.bytes.data(), now.bytes.size(), step.before, files);
    if (problem != os::FileProblem::None) {
        step.problem.cause = TrackCause::VersionNotKept;
        step.problem.name = os::describe(problem);
        return step;
    }
    problem = logWritable(step.versions, files);
    if (problem != os::FileProblem::None) {
        step.problem.cause = TrackCause::VersionNotKept;
        // Named within the store, which the words around it name.
        const std::string folder = step.versions.folder.substr(0, step.versions.folder.size() - 1);
        step.problem.name = "its log " + folder.substr(os::fileNameStart(folder, Separators)) +
                            step.versions.folder.back() + "log.txt: " + os::describe(problem);
        return step;
    }
    step.kept = true;
    return step;
}

// The write in the track's log, unless it changed nothing.
void logTheWrite(const WriteRequest& request, const VersionStep& step, const TrackRead& now,
                 const std::uint8_t* data, std::size_t size, const char* action,
                 const os::FileSystem& files) {
    if (!step.versions || step.sizeBefore < 0) return;
    if (now.bytes.size() == size && std::memcmp(now.bytes.data(), data, size) == 0) return;
    LogEntry entry;
    entry.time = os::secondsNow();
    entry.action = action;
    entry.origin = request.origin;
    entry.sizeBefore = step.sizeBefore;
    entry.before =
        step.before.empty() ? versionHash(now.bytes.data(), now.bytes.size()) : step.before;
    entry.sizeAfter = static_cast<std::int64_t>(size);
    entry.after = versionHash(data, size);
    logWrite(step.versions, entry, files);
}

}  // namespace

MendedWrite mendInterruptedWrite(AppState& app, const Text& target, const os::FileSystem& files) {
    MendedWrite mended;
    os::FileFacts facts;
    if (files.inspect(target, facts) != os::FileProblem::None) return mended;
    const os::WriteNames names = os::writeNames(facts.target);
    const TrackVersions versions = trackVersions(app.versionsRoot, facts.target);
    if (!os::nameTaken(names.journal) && !os::nameTaken(names.fresh) &&
        !versionLeftovers(versions) && oldLeftoversBeside(app, facts.target).empty())
        return mended;
    os::FileLock lock;
    if (files.lock(facts, CommandLockWaitMs, lock) != os::FileProblem::None) return mended;
    tidyVersions(versions, files);
    return mendUnderLock(app, facts, files);
}

WriteOutcome writeTrack(AppState& app, const WriteRequest& request, const os::FileSystem& files) {
    WriteOutcome outcome;
    app.lastWriteOk = false;
    app.lastWriteProblem = TrackProblem();
    if (app.trackPath == NoneMarker)
        return refuse(app, outcome, problemOf(TrackCause::NoTrackChosen));
    outcome.file = os::gameFile(app.trackPath, files);
    const os::GameFile& file = outcome.file;

    // A new VirtualStore copy goes where Windows would make it, folders and all.
    const bool newCopy = file.write != file.read;
    if (newCopy && !request.dryRun) files.makeFolders(os::folderPart(file.write));
    // A track that will not be written needs no lock, and nothing is made beside it; its
    // refusal is told after what the read finds, as for any track.
    os::FileFacts target;
    os::FileProblem writable = os::checkWritable(file.write, files, &target);
    if (newCopy && request.dryRun && writable == os::FileProblem::NotFound)
        writable = os::FileProblem::None;
    // Only an undo makes a track that is not there.
    const bool mayWrite = writable == os::FileProblem::None &&
                          (target.exists || newCopy || request.action == WriteAction::PutBack);
    // A file in the tool's names that is not the user's own is never used nor removed: the
    // write stops and names it, and so does a dry run. A write looks for the names of its
    // new bytes and its journal once, under the lock (under Wine each look for a name that
    // is not there reads the whole folder): here only at the lock file, which is there.
    if (mayWrite) {
        const TrackProblem strange = strangeFileBeside(
            target, true, request.dryRun ? os::ToolNames::All : os::ToolNames::LockFileOnly);
        if (strange) return refuse(app, outcome, strange);
    }
    os::FileLock lock;
    os::FileProblem locked = os::FileProblem::None;
    if (!request.dryRun && mayWrite) {
        locked = files.lock(target, request.lockWaitMs, lock);
        if (locked == os::FileProblem::HeldByAnotherProgram ||
            locked == os::FileProblem::Interrupted)
            return refuse(app, outcome, lockRefusal(target, locked));
        bool namesTaken = true;
        if (locked == os::FileProblem::None) {
            TrackProblem blocked;
            app.mended = mendUnderLock(app, target, files, &blocked, os::RecoveryLooks::JournalOnly,
                                       &namesTaken);
            if (blocked) return refuse(app, outcome, blocked);
        }
        // Only a journal's name that was taken can still hold what is not ours; the name of
        // the new bytes is looked at by their exclusive creation, which a track rewritten in
        // place for what it is (a second link, encrypted, compressed, access of its own)
        // never makes, and which a copy kept first (--backup) makes by the layer's rule.
        const bool inPlace =
            target.links > 1 || target.encrypted || target.compressed || target.explicitAccess;
        if (namesTaken || inPlace || request.keep) {
            const TrackProblem strange = strangeFileBeside(target, false);
            if (strange) return refuse(app, outcome, strange);
        }
    }

    TrackRead& now = outcome.before;
    now.bytes.swap(app.readBuffer);
    readTrackFile(file.read, now);
    // A track that cannot be read now (held by another program, deleted) tells the window
    // nothing new: it keeps what its load found, status and all, and the next write reads
    // the track again, with the comparison at the last moment as ever.
    const bool readNothing = !now.opened || now.problem == TrackCause::CannotRead;
    if (request.expectLoaded && request.action != WriteAction::PutBack && readNothing)
        return refuse(app, outcome, now.problem);
    app.ghostPath = request.ghostPath;
    const os::GameFile ghostFile =
        request.ghostPath.empty() ? os::GameFile{} : os::gameFile(request.ghostPath, files);
    GhostReading& ghost = outcome.ghost;
    // The window's image holds the bytes before the records block as the load found them.
    // The comparison at the last moment is made with those, which also tells whether they
    // changed since the load; here only what can be told without it is looked at.
    const bool loadedBefore = trackLoaded(app) && !app.trackFingerprint.empty();
    const bool presumedAsLoaded = request.expectLoaded && loadedBefore && now.loaded() &&
                                  now.recordsOffset == app.recordsOffset;
    if (request.expectLoaded && loadedBefore && !presumedAsLoaded) {
        // The image becomes the track as it now is, so that the next write acts on that;
        // one that cannot be read now is read again at the next.
        applyLoad(app, now, file, ghostFile, &ghost);
        return refuse(app, outcome,
                      now.opened ? problemOf(TrackCause::ChangedSinceLoad) : now.problem);
    }
    if (request.action != WriteAction::PutBack || now.loaded())
        applyLoad(app, now, file, ghostFile, &ghost, presumedAsLoaded);

    std::vector<std::uint8_t> putBack;
    const std::uint8_t* data = app.trackImage.get();
    std::size_t size = 0;
    TrackProblem planned;
    if (request.action == WriteAction::PutBack) {
        planned = request.putBack(file, now, putBack);
        data = putBack.data();
        size = putBack.size();
    } else {
        planned = planFromImage(app, request, ghost, outcome.ghostWritten, size);
    }
    if (planned && presumedAsLoaded &&
        std::memcmp(now.bytes.data(), app.trackImage.get(),
                    static_cast<std::size_t>(app.recordsOffset)) != 0) {
        // What refused the write (a ghost of another track) may be the change itself.
        applyLoad(app, now, file, ghostFile, &ghost);
        return refuse(app, outcome, problemOf(TrackCause::ChangedSinceLoad));
    }
    if (planned) return refuse(app, outcome, planned);
    outcome.sizeAfter = static_cast<std::int64_t>(size);
    if (request.skipWhenSame && now.loaded() && now.bytes.size() == size &&
        std::memcmp(now.bytes.data(), data, size) == 0)
        return refuse(app, outcome, problemOf(TrackCause::AlreadyReset));

    TrackProblem refusal = problemOf(writeCause(writable));
    // What goes back goes to the player's own track: a link that another user put at its
    // name (in a folder shared by a group) may lead to any file of the player's.
    std::string linkOwner;
    if (!refusal && request.action == WriteAction::PutBack &&
        os::linkOfAnotherUser(file.write, target, linkOwner)) {
        refusal.cause = TrackCause::LinkOfAnotherUser;
        refusal.name = linkOwner;
    }
    if (!refusal && locked != os::FileProblem::None) refusal = problemOf(writeCause(locked));
    // A track that was not there when the lock was passed by came meanwhile.
    if (!refusal && !request.dryRun && !lock) refusal = problemOf(TrackCause::ChangedSinceLoad);
    if (refusal) return refuse(app, outcome, refusal);
    if (request.dryRun) {
        if (request.keep) refusal = request.keep(file, now);
        return refusal ? refuse(app, outcome, refusal) : std::move(outcome);
    }
    const VersionStep version = keepTheVersion(app, target, now, data, size, files);
    if (version.problem) return refuse(app, outcome, version.problem);
    outcome.versionKept = version.kept ? version.before : std::string();
    if (request.keep) refusal = request.keep(file, now);
    if (refusal) return refuse(app, outcome, refusal);

    // The bytes before the records block must still be those read; a track put back is
    // compared whole, since all of it was read to choose what goes back.
    os::Unchanged asRead;
    const bool readWhole =
        now.opened && now.problem != TrackCause::TooLarge && now.problem != TrackCause::CannotRead;
    if (request.action == WriteAction::PutBack ? readWhole : now.loaded()) {
        asRead.bytes = presumedAsLoaded ? app.trackImage.get() : now.bytes.data();
        asRead.wholeFile = request.action == WriteAction::PutBack;
        asRead.count =
            asRead.wholeFile ? now.bytes.size() : static_cast<std::size_t>(now.recordsOffset);
    }
    if (newCopy && asRead.expected()) asRead.readFrom = file.read;
    // What follows the write (an undone copy removed) must never outlast it on disk.
    const os::WriteResult written = os::writeFileSafely(target, data, size, files, asRead,
                                                        static_cast<bool>(request.after), true);
    if (!written.ok) {
        if (request.unkeep) request.unkeep();
        // The new bytes' name was taken by a file the write could not prove its own.
        if (written.problem == os::FileProblem::AlreadyExists) {
            const TrackProblem strange = strangeFileBeside(target, false);
            if (strange) return refuse(app, outcome, strange);
        }
        if (written.problem == os::FileProblem::Changed && request.action != WriteAction::PutBack) {
            // The image is the track as it now is, so that the next write acts on that.
            TrackRead fresh;
            readTrackFile(file.read, fresh);
            applyLoad(app, fresh, file, ghostFile);
        }
        return refuse(app, outcome, problemOf(writeCause(written.problem)));
    }
    outcome.written = true;
    app.lastWriteOk = true;
    logTheWrite(request, version, now, data, size,
                request.action == WriteAction::GhostOrReset
                    ? (outcome.ghostWritten ? "ghost" : "reset")
                    : request.logAction,
                files);
    if (request.after) request.after();
    return outcome;
}

WriteOutcome writeFromWindow(AppState& app, WriteAction action, bool ghostMustMatch,
                             const os::FileSystem& files, const char* origin) {
    WriteRequest request;
    request.action = action;
    request.origin = origin;
    request.logAction = action == WriteAction::RestoreGhost ? "ghost" : "reset";
    request.ghostPath = app.trackPath == NoneMarker ? Text() : deriveGhostPath(app.trackPath);
    request.ghostMustMatch = ghostMustMatch;
    request.expectLoaded = true;
    request.lockWaitMs = WindowLockWaitMs;
    WriteOutcome outcome = writeTrack(app, request, files);
    app.readBuffer.swap(outcome.before.bytes);
    return outcome;
}

void resetRecords(AppState& app, const os::FileSystem& files) {
    writeFromWindow(app, WriteAction::ResetRecords, false, files);
}

void restoreGhost(AppState& app, const os::FileSystem& files) {
    writeFromWindow(app, WriteAction::RestoreGhost, false, files);
}

TrackProblem notATrack(const std::vector<std::uint8_t>& bytes) {
    TrackRead read;
    read.bytes = bytes;
    takeAsTrack(read);
    TrackProblem problem;
    if (read.loaded()) return problem;
    problem.cause = TrackCause::VersionNotATrack;
    problem.name = describe(read.problem);
    return problem;
}

WriteOutcome putBackVersion(AppState& app, const std::string& hash, const char* action,
                            const char* origin, bool dryRun, const os::FileSystem& files) {
    WriteRequest request;
    request.action = WriteAction::PutBack;
    request.logAction = action;
    request.origin = origin;
    request.dryRun = dryRun;
    request.lockWaitMs = std::string(origin) == "tarvik-cli" ? CommandLockWaitMs : WindowLockWaitMs;
    request.putBack = [&](const os::GameFile& file, const TrackRead&,
                          std::vector<std::uint8_t>& bytes) {
        os::FileFacts facts;
        TrackProblem problem;
        if (files.inspect(file.write, facts) != os::FileProblem::None) {
            problem.cause = TrackCause::NotFound;
            return problem;
        }
        const TrackVersions versions = trackVersions(app.versionsRoot, facts.target);
        if (!os::nameTaken(versionPath(versions, hash)))
            problem.cause = TrackCause::NotFound;
        else if (!readVersion(versions, hash, bytes))
            problem.cause = TrackCause::CannotRead;
        else
            problem = notATrack(bytes);
        return problem;
    };
    WriteOutcome outcome = writeTrack(app, request, files);
    // The image does not hold what was put back: the next write loads the track first.
    if (outcome.written) app.loadedTrackPath.clear();
    return outcome;
}
