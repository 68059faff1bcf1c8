#include "track/track_write.h"

#include <cstring>

#include "os/path_parts.h"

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

}  // namespace

MendedWrite mendInterruptedWrite(const Text& target, const os::FileSystem& files) {
    MendedWrite mended;
    const os::WriteNames names = os::writeNames(target);
    const os::WriteNames hashed = os::hashedWriteNames(target);
    if (!os::nameTaken(names.journal) && !os::nameTaken(names.fresh) &&
        !os::nameTaken(hashed.journal) && !os::nameTaken(hashed.fresh))
        return mended;
    os::FileLock lock;
    if (os::lockPath(target, CommandLockWaitMs, lock, files) != os::FileProblem::None)
        return mended;
    const os::Recovery recovery = os::recoverInterruptedWrite(target, files, nullptr);
    mended.oldBytesBack = recovery.putBack;
    mended.replacedSince = recovery.replacedSince;
    return mended;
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
    os::FileLock lock;
    os::FileProblem locked = os::FileProblem::None;
    if (!request.dryRun && mayWrite) {
        locked = files.lock(target, request.lockWaitMs, lock);
        if (locked == os::FileProblem::HeldByAnotherProgram ||
            locked == os::FileProblem::Interrupted)
            return refuse(app, outcome, problemOf(writeCause(locked)));
        if (locked == os::FileProblem::None) {
            const os::Recovery recovery = os::recoverInterruptedWrite(target, files, nullptr);
            app.mended.oldBytesBack = recovery.putBack;
            app.mended.replacedSince = recovery.replacedSince;
            if (recovery.problem != os::FileProblem::None) {
                TrackProblem blocked = problemOf(writeCause(recovery.problem));
                blocked.name = recovery.blockingName;
                return refuse(app, outcome, blocked);
            }
        }
    }

    TrackRead& now = outcome.before;
    now.bytes.swap(app.readBuffer);
    readTrackFile(file.read, now);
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
    if (!refusal && locked != os::FileProblem::None) refusal = problemOf(writeCause(locked));
    // A track that was not there when the lock was passed by came meanwhile.
    if (!refusal && !request.dryRun && !lock) refusal = problemOf(TrackCause::ChangedSinceLoad);
    if (!refusal && request.keep) refusal = request.keep(file, now);
    if (refusal) return refuse(app, outcome, refusal);
    if (request.dryRun) return std::move(outcome);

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
    const os::WriteResult written =
        os::writeFileSafely(target, data, size, files, asRead, static_cast<bool>(request.after));
    if (!written.ok) {
        if (request.unkeep) request.unkeep();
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
    if (request.after) request.after();
    return std::move(outcome);
}

WriteOutcome writeFromWindow(AppState& app, WriteAction action, bool ghostMustMatch,
                             const os::FileSystem& files) {
    WriteRequest request;
    request.action = action;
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
