#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "fixtures.h"
#include "os/file_access.h"
#include "track/fingerprint.h"
#include "track/track_image.h"
#include "track/track_write.h"

namespace {

namespace fs = std::filesystem;
using os::FileProblem;

// The system's own steps, of which the n-th that does any work fails: as an I/O error,
// or as a file held by another program. A failing write first writes half of its bytes,
// as on a full disk. `targetHeld` makes every replace find the file held, as while the
// game has it open, which drives the write onto its in-place path. Every step of the file
// layer is wrapped, so that a step added there is made to fail here too.
struct FaultyFiles {
    os::FileSystem files = os::systemFiles();
    int failAt = 0;
    FileProblem failure = FileProblem::IoError;
    bool targetHeld = false;
    int steps = 0;

    FaultyFiles() {
#define TARVIK_FAILABLE(name, signature) failable(files.name);
        TARVIK_FILE_SYSTEM_STEPS(TARVIK_FAILABLE)
#undef TARVIK_FAILABLE
        files.write = [this, real = files.write](os::NativeHandle file, const std::uint8_t* data,
                                                 std::size_t size) {
            if (!failsNow()) return real(file, data, size);
            real(file, data, size / 2);
            return failure;
        };
        files.replace = [this, real = files.replace](const std::string& from,
                                                     const std::string& to) {
            if (failsNow()) return failure;
            return targetHeld ? FileProblem::HeldByAnotherProgram : real(from, to);
        };
        files.pause = [](int) {};  // the retries need no real time here
    }
    FaultyFiles(const FaultyFiles&) = delete;
    FaultyFiles& operator=(const FaultyFiles&) = delete;

    void plan(int n, FileProblem problem, bool held) {
        failAt = n;
        failure = problem;
        targetHeld = held;
        steps = 0;
    }
    bool failsNow() { return ++steps == failAt; }

    // Steps that answer with a FileProblem can fail; the others only pass through.
    template <typename Result, typename... Args>
    void failable(std::function<Result(Args...)>& step) {
        if constexpr (std::is_same_v<Result, FileProblem>) {
            step = [this, real = step](Args... args) {
                return failsNow() ? failure : real(std::forward<Args>(args)...);
            };
        }
    }
};

struct WriteCase {
    const char* name;
    bool withGhost;
    void (*write)(AppState&, const os::FileSystem&);
};

const WriteCase writeCases[] = {
    {"reset without ghost", false, resetRecords},
    {"reset with ghost", true, resetRecords},
    {"restore ghost", true, restoreGhost},
};

struct Path {
    const char* name;
    bool targetHeld;  // the track cannot be replaced, so it is rewritten in place
    bool hardLinked;  // the track has a second name, so it is rewritten in place
    int fewestSteps;
};

// A loaded track of 256 bytes before its records block, on one of the write's paths: with
// a second name when the path is the hard-linked one, and a matching ghost when asked.
struct LoadedTrack {
    ScratchDir dir;
    std::string track = dir.file("t.trk");
    std::string otherName = dir.file("other-name.trk");
    std::int32_t offset = 256;
    Bytes original = makeTrack(offset, offset + RecordsBlockSize + 99);
    AppState app;

    LoadedTrack(const WriteCase& c, const Path& path) {
        writeFile(track, original);
        if (path.hardLinked) fs::create_hard_link(track, otherName);
        if (c.withGhost)
            writeFile(dir.file("t.flg"), makeGhost(computeFingerprint(original.data(), offset),
                                                   "\r\n", makeBlock(RecordsBlockSize + 3, 5000)));
        app.trackPath = track;
        app.ghostPath = deriveGhostPath(track);
        loadTrack(app);
    }
};

// Every step of a whole write is made to fail in turn, on each of the write's paths: the
// track is then either exactly as before or exactly the new bytes, never anything in
// between; no temporary file is left behind; a second name of the track sees the same
// bytes; and the next write without the fault succeeds.
TEST(SafeWrite, AFailureAtAnyStepLeavesTheTrackAsItWas) {
    const Path paths[] = {
        {"replacing", false, false, 7},
        {"in place, the track held", true, false, 14},
        {"in place, the track hard-linked", false, true, 8},
    };
    const FileProblem failures[] = {FileProblem::IoError, FileProblem::HeldByAnotherProgram};
    for (const auto& c : writeCases) {
        for (const auto& path : paths) {
            LoadedTrack loaded(c, path);
            auto& [dir, track, otherName, offset, original, app] = loaded;

            FaultyFiles faulty;
            faulty.plan(0, FileProblem::None, path.targetHeld);
            c.write(app, faulty.files);
            ASSERT_TRUE(app.lastWriteOk) << c.name << ", " << path.name;
            const Bytes expected = readFile(track);
            ASSERT_NE(expected, original);
            const int steps = faulty.steps;
            ASSERT_GE(steps, path.fewestSteps) << c.name << ", " << path.name;

            for (FileProblem failure : failures) {
                for (int failAt = 1; failAt <= steps; ++failAt) {
                    const std::string where =
                        std::string(c.name) + ", " + path.name + ", " + os::describe(failure) +
                        " at step " + std::to_string(failAt) + " of " + std::to_string(steps);
                    writeFile(track, original);
                    faulty.plan(failAt, failure, path.targetHeld);
                    c.write(app, faulty.files);
                    // A write is done once the track holds its new bytes; a failure after that
                    // (the folder's flush) does not make it undone.
                    EXPECT_EQ(readFile(track), app.lastWriteOk ? expected : original) << where;
                    if (failure == FileProblem::IoError && !app.lastWriteOk) {
                        EXPECT_EQ(app.lastWriteProblem.cause, TrackCause::IoError) << where;
                    }
                    EXPECT_EQ(temporaryFilesIn(dir.path.string()), std::vector<std::string>{})
                        << where;
                    if (path.hardLinked) {
                        EXPECT_EQ(readFile(otherName), readFile(track)) << where;
                    }

                    faulty.plan(0, FileProblem::None, path.targetHeld);
                    c.write(app, faulty.files);
                    EXPECT_TRUE(app.lastWriteOk) << where << ", then without the fault";
                    EXPECT_EQ(readFile(track), expected) << where << ", then without the fault";
                }
            }
        }
    }
}

// Another program (the game's editor) saves the track between the load and the write: the
// write leaves what it saved, on each of the write's paths, and says why. What the game
// itself rewrites while racing, the records block and what follows it, does not count.
TEST(SafeWrite, ATrackChangedSinceTheLoadIsNotOverwritten) {
    struct Change {
        const char* name;
        void (*apply)(const std::string& track, Bytes& bytes);  // empty bytes: no file
        bool refused;
    };
    const Change changes[] = {
        {"a byte before the records block", [](const std::string&, Bytes& b) { b[100] ^= 0xff; },
         true},
        {"the records offset field", [](const std::string&, Bytes& b) { b[4] ^= 1; }, true},
        {"cut short before the records block", [](const std::string&, Bytes& b) { b.resize(200); },
         true},
        {"removed", [](const std::string&, Bytes& b) { b.clear(); }, true},
        {"the records block and what follows, as the game writes them",
         [](const std::string&, Bytes& b) {
             b[256] ^= 0xff;
             b.resize(b.size() - 50);
         },
         false},
    };
    const Path paths[] = {
        {"replacing", false, false, 0},
        {"in place, the track held", true, false, 0},
        {"in place, the track hard-linked", false, true, 0},
    };
    for (const auto& c : writeCases) {
        for (const auto& path : paths) {
            for (const auto& change : changes) {
                const std::string where =
                    std::string(c.name) + ", " + path.name + ", " + change.name;
                LoadedTrack loaded(c, path);
                auto& [dir, track, otherName, offset, original, app] = loaded;

                Bytes changed = original;
                change.apply(track, changed);
                if (changed.empty())
                    fs::remove(track);
                else
                    writeFile(track, changed);
                FaultyFiles faulty;
                faulty.plan(0, FileProblem::None, path.targetHeld);
                c.write(app, faulty.files);

                EXPECT_EQ(app.lastWriteOk, !change.refused) << where;
                if (change.refused) {
                    EXPECT_EQ(app.lastWriteProblem.cause,
                              changed.empty() ? TrackCause::NotFound : TrackCause::ChangedSinceLoad)
                        << where;
                    EXPECT_EQ(fileExistsOnDisk(track), !changed.empty()) << where;
                    if (!changed.empty()) {
                        EXPECT_EQ(readFile(track), changed) << where;
                    }
                } else {
                    EXPECT_EQ(slice(readFile(track), 0, offset), slice(original, 0, offset))
                        << where;
                }
                EXPECT_EQ(temporaryFilesIn(dir.path.string()), std::vector<std::string>{}) << where;
            }
        }
    }
}

// After such a refusal the image is the track as it now is, and the next write acts on that.
TEST(SafeWrite, AfterARefusalTheNextWriteWritesTheTrackAsItNowIs) {
    ScratchDir dir;
    const std::string track = dir.file("t.trk");
    const std::int32_t offset = 300;
    writeFile(track, makeTrack(offset, offset + RecordsBlockSize + 10, 1));
    AppState app;
    app.trackPath = track;
    app.ghostPath = NoneMarker;
    loadTrack(app);
    const Bytes edited = makeTrack(offset, offset + RecordsBlockSize + 20, 2);
    writeFile(track, edited);

    resetRecords(app);
    ASSERT_EQ(app.lastWriteProblem.cause, TrackCause::ChangedSinceLoad);
    resetRecords(app);
    EXPECT_TRUE(app.lastWriteOk) << describe(app.lastWriteProblem);
    const Bytes written = readFile(track);
    EXPECT_EQ(slice(written, 0, offset), slice(edited, 0, offset));
    EXPECT_EQ(written.size(), static_cast<std::size_t>(offset) + RecordsBlockSize);
}

// A rewrite in place that can neither finish nor put the old bytes back (a power cut in
// the middle has the same effect) leaves its journal beside the track, and the next look
// at the track puts the old bytes back from it.
TEST(SafeWrite, AnUnfinishedRewriteInPlaceIsMendedFromItsJournal) {
    ScratchDir dir;
    const std::string track = dir.file("held.trk");
    const Bytes original(60000, 0xAA);
    writeFile(track, original);
    FaultyFiles held;
    held.plan(0, FileProblem::None, true);
    os::FileSystem files = held.files;
    int writes = 0, rewinds = 0;
    files.write = [&writes, real = files.write](os::NativeHandle file, const std::uint8_t* data,
                                                std::size_t size) {
        // The new bytes' file, the journal's three parts (its lines, the old bytes and the
        // new), then the track itself.
        if (++writes < 5) return real(file, data, size);
        real(file, data, size / 2);
        return FileProblem::IoError;
    };
    files.rewind = [&rewinds, real = files.rewind](os::NativeHandle file) {
        return ++rewinds == 1 ? real(file) : FileProblem::IoError;
    };
    const Bytes replacement(50000, 0x55);
    EXPECT_FALSE(os::writeFileSafely(track, replacement.data(), replacement.size(), files).ok);
    EXPECT_EQ(temporaryFilesIn(dir.path.string()),
              std::vector<std::string>{"held.trk.tarvik-journal"});
    EXPECT_NE(readFile(track), original);

    const os::Recovery mended = os::recoverInterruptedWrite(track, os::systemFiles(), nullptr);
    EXPECT_TRUE(mended.putBack);
    EXPECT_EQ(readFile(track), original);
    EXPECT_EQ(temporaryFilesIn(dir.path.string()), std::vector<std::string>{});
}

TEST(SafeWrite, AHeldTrackIsRewrittenInPlaceToItsNewLength) {
    ScratchDir dir;
    const std::string path = dir.file("held.trk");
    FaultyFiles held;
    held.plan(0, FileProblem::None, true);
    for (std::size_t length : {std::size_t{50000}, std::size_t{10}}) {
        writeFile(path, Bytes(length, 0xAA));
        const Bytes replacement(1234, 0x55);
        ASSERT_TRUE(
            os::writeFileSafely(path, replacement.data(), replacement.size(), held.files).ok);
        EXPECT_EQ(readFile(path), replacement) << "was " << length << " bytes";
        EXPECT_EQ(temporaryFilesIn(dir.path.string()), std::vector<std::string>{});
    }
}

TEST(SafeWrite, AMissingFolderFailsCleanly) {
    ScratchDir dir;
    const std::string path = dir.file("no-such-folder/x.trk");
    const Bytes bytes(10, 1);
    const os::WriteResult result = os::writeFileSafely(path, bytes.data(), bytes.size());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.problem, FileProblem::NotFound);
    EXPECT_FALSE(fileExistsOnDisk(path));
}

// The files a write keeps beside a track name the track, so that a load after a crash finds
// them; a name too long to take a suffix gets names of its hash instead.
TEST(SafeWrite, TheWritesOwnFilesNameTheirTrack) {
    const os::WriteNames names = os::writeNames("tracks/monza.trk");
    EXPECT_EQ(names.fresh, "tracks/monza.trk.tarvik-new");
    EXPECT_EQ(names.journal, "tracks/monza.trk.tarvik-journal");
    const std::string longName = "tracks/" + std::string(245, 'a') + ".trk";
    const os::WriteNames hashed = os::writeNames(longName);
    EXPECT_EQ(hashed.journal, os::hashedWriteNames(longName).journal);
    EXPECT_EQ(hashed.journal.rfind("tracks/.tarvik-", 0), 0u) << hashed.journal;
    EXPECT_LE(hashed.journal.size() - 7, 40u);
    EXPECT_NE(os::hashedWriteNames("tracks/a.trk").journal,
              os::hashedWriteNames("tracks/b.trk").journal);

    for (const std::string& name : {names.fresh, names.journal, hashed.fresh, hashed.journal,
                                    std::string(".tarvik-0123456789ab.tmp")})
        EXPECT_TRUE(os::isToolFileName(name.substr(name.rfind('/') + 1))) << name;
    const char* const playersFiles[] = {"monza.trk",    "monza.flg",           "tarvik.prf",
                                        ".tarvik-.tmp", "monza.trk.1.bak",     ".tarvik-lock",
                                        "tarvik-new",   "monza.trk.tarvik-tmp"};
    for (const char* name : playersFiles) EXPECT_FALSE(os::isToolFileName(name)) << name;
}

// A name the tool keeps for its own new bytes may hold what a crash left there, or what
// someone planted: it is taken away as a name (a link goes, never what it leads to) and
// the write goes on; nothing is written through it.
TEST(SafeWrite, WhatIsAtTheNameOfTheNewBytesIsNeverFollowed) {
    ScratchDir dir;
    const std::string track = dir.file("t.trk");
    const std::string victim = dir.file("victim.trk");
    const std::string fresh = os::writeNames(track).fresh;
    const Bytes replacement(50, 9);
    struct Planted {
        const char* name;
        void (*plant)(const std::string& at, const std::string& victim);
    };
    const Planted cases[] = {
        {"a file a crash left",
         [](const std::string& at, const std::string&) { writeFile(at, Bytes(300, 3)); }},
#ifndef _WIN32
        // No symbolic links under Wine.
        {"a link to another track",
         [](const std::string& at, const std::string& to) { fs::create_symlink(to, at); }},
        {"a link that leads nowhere",
         [](const std::string& at, const std::string& to) {
             fs::create_symlink(to + ".nowhere", at);
         }},
#endif
    };
    for (const Planted& c : cases) {
        writeFile(track, Bytes(100, 1));
        writeFile(victim, Bytes(200, 2));
        c.plant(fresh, victim);
        ASSERT_TRUE(os::writeFileSafely(track, replacement.data(), replacement.size()).ok)
            << c.name;
        EXPECT_EQ(readFile(track), replacement) << c.name;
        EXPECT_FALSE(fs::is_symlink(track)) << c.name;
        EXPECT_EQ(readFile(victim), Bytes(200, 2)) << c.name;
        EXPECT_FALSE(fs::exists(fs::symlink_status(fresh))) << c.name;
        EXPECT_FALSE(fileExistsOnDisk(victim + ".nowhere")) << c.name;
    }
}

TEST(SafeWrite, ANameTooLongForTheFileSystemIsToldBeforeAnythingIsMade) {
    ScratchDir dir;
    EXPECT_EQ(os::checkNewName(dir.path.string(), std::string(300, 'a')), FileProblem::NameTooLong);
    EXPECT_EQ(os::checkNewName(dir.path.string(), std::string(200, 'a')), FileProblem::None);
    EXPECT_EQ(os::checkNewName(dir.path.string() + "/", "t.trk.1.bak"), FileProblem::None);
}

// The window's write takes the lock that a run of tarvik-cli may already hold in the same
// process; a process never waits for itself.
TEST(SafeWrite, AProcessTakesTheLockOfATrackAgainWhileItHoldsIt) {
    ScratchDir dir;
    const std::string track = dir.file("t.trk");
    writeFile(track, Bytes(20, 1));
    os::FileLock outer, inner, missing;
    ASSERT_EQ(os::lockPath(track, 0, outer), FileProblem::None);
    EXPECT_TRUE(outer);
    EXPECT_EQ(os::lockPath(track, 0, inner), FileProblem::None);
    EXPECT_TRUE(inner);
    inner.reset();
    EXPECT_EQ(os::lockPath(dir.file("gone.trk"), 0, missing), FileProblem::None);
    EXPECT_TRUE(missing);
    os::FileLock again;
    EXPECT_EQ(os::lockPath(track, 0, again), FileProblem::None);
}

// Which way a write went, and what inspect is made to report of the file first.
struct WriteWay {
    os::FileSystem files = os::systemFiles();
    void (*report)(os::FileFacts& facts) = nullptr;
    int replaced = 0;
    int rewrittenInPlace = 0;

    WriteWay() {
        files.inspect = [this, real = files.inspect](const std::string& path,
                                                     os::FileFacts& facts) {
            const FileProblem problem = real(path, facts);
            if (problem == FileProblem::None && facts.exists && report != nullptr) report(facts);
            return problem;
        };
        files.replace = [this, real = files.replace](const std::string& from,
                                                     const std::string& to) {
            ++replaced;
            return real(from, to);
        };
        files.openForUpdate = [this, real = files.openForUpdate](const std::string& target,
                                                                 os::FileHandle& file) {
            ++rewrittenInPlace;
            return real(target, file);
        };
    }
    WriteWay(const WriteWay&) = delete;
    WriteWay& operator=(const WriteWay&) = delete;
};

// Root may give a new file any owner (POSIX); Windows gives it the writer's.
bool anyOwnerCanBeGiven() {
#ifdef _WIN32
    return false;
#else
    return geteuid() == 0;
#endif
}

// A track is replaced only when the new file can be all that the old one was; what a new
// file cannot be given keeps the track on the in-place path.
TEST(SafeWrite, WhatANewFileCannotCarryKeepsTheTrackWhereItIs) {
    struct WayCase {
        const char* name;
        void (*report)(os::FileFacts& facts);
        bool inPlace;
    };
    const WayCase cases[] = {
        {"nothing a new file lacks", [](os::FileFacts&) {}, false},
        {"a second link", [](os::FileFacts& facts) { facts.links = 2; }, true},
        {"encrypted", [](os::FileFacts& facts) { facts.encrypted = true; }, true},
        {"compressed", [](os::FileFacts& facts) { facts.compressed = true; }, true},
        {"access entries of its own", [](os::FileFacts& facts) { facts.explicitAccess = true; },
         true},
        {"another owner",
         [](os::FileFacts& facts) {
             if (facts.owner.empty()) facts.owner.push_back(1);
             facts.owner.back() ^= 1;
         },
         !anyOwnerCanBeGiven()},
    };
    for (const WayCase& c : cases) {
        ScratchDir dir;
        const std::string track = dir.file("t.trk");
        writeFile(track, Bytes(300, 1));
        WriteWay way;
        way.report = c.report;
        const Bytes replacement(200, 2);
        const os::WriteResult result =
            os::writeFileSafely(track, replacement.data(), replacement.size(), way.files);
        ASSERT_TRUE(result.ok) << c.name << ": " << os::describe(result.problem);
        EXPECT_EQ(readFile(track), replacement) << c.name;
        EXPECT_EQ(way.rewrittenInPlace > 0, c.inPlace) << c.name;
        EXPECT_EQ(way.replaced > 0, !c.inPlace) << c.name;
        EXPECT_EQ(temporaryFilesIn(dir.path.string()), std::vector<std::string>{}) << c.name;
    }
}

// A scanner that looks at the fresh temporary file holds it when a failed write removes
// it; the removal is tried once more after a pause.
TEST(SafeWrite, ATemporaryFileHeldAtItsRemovalGoesOnTheSecondTry) {
    ScratchDir dir;
    const std::string track = dir.file("t.trk");
    writeFile(track, Bytes(300, 1));
    std::vector<std::string> steps;
    os::FileSystem files = os::systemFiles();
    files.write = [](os::NativeHandle, const std::uint8_t*, std::size_t) {
        return FileProblem::DiskFull;
    };
    files.remove = [&steps, real = files.remove](const std::string& path) {
        steps.push_back("remove");
        return steps.size() == 1 ? FileProblem::HeldByAnotherProgram : real(path);
    };
    files.pause = [&steps](int) { steps.push_back("pause"); };
    const Bytes replacement(200, 2);
    const os::WriteResult result =
        os::writeFileSafely(track, replacement.data(), replacement.size(), files);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.problem, FileProblem::DiskFull);
    EXPECT_EQ(steps, (std::vector<std::string>{"remove", "pause", "remove"}));
    EXPECT_EQ(readFile(track), Bytes(300, 1));
    EXPECT_EQ(temporaryFilesIn(dir.path.string()), std::vector<std::string>{});
}

TEST(SafeWrite, ANewFileNeverReplacesOne) {
    ScratchDir dir;
    const std::string path = dir.file("t.trk.1.bak");
    const Bytes first(10, 1), second(20, 2);
    ASSERT_TRUE(os::writeNewFileSafely(path, first.data(), first.size()).ok);
    const os::WriteResult again = os::writeNewFileSafely(path, second.data(), second.size());
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.problem, FileProblem::AlreadyExists);
    EXPECT_EQ(readFile(path), first);
    EXPECT_EQ(temporaryFilesIn(dir.path.string()), std::vector<std::string>{});
}

#ifndef _WIN32
// The new bytes of a private track are never readable by others, not even for the moment
// before they take the track's mode: a file opened then could be read once they are in.
TEST(SafeWrite, TheNewBytesOfAPrivateTrackAreTheOwnersAloneFromTheStart) {
    ScratchDir dir;
    const std::string track = dir.file("private.trk");
    writeFile(track, makeTrack(256, 256 + RecordsBlockSize));
    fs::permissions(track, fs::perms::owner_read | fs::perms::owner_write);
    os::FileSystem files = os::systemFiles();
    std::vector<mode_t> modesAtCreation;
    files.takeIdentity = [&, real = files.takeIdentity](os::NativeHandle file,
                                                        const os::FileFacts& like) {
        struct stat info {};
        fstat(static_cast<int>(file), &info);
        modesAtCreation.push_back(info.st_mode & 0777);
        return real(file, like);
    };
    const Bytes next = makeTrack(256, 256 + RecordsBlockSize, 9);
    ASSERT_TRUE(os::writeFileSafely(track, next.data(), next.size(), files).ok);
    EXPECT_EQ(readFile(track), next);
    ASSERT_EQ(modesAtCreation.size(), 1u);
    EXPECT_EQ(modesAtCreation[0] & 077, 0u) << std::oct << modesAtCreation[0];
    EXPECT_EQ(fs::status(track).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}
#endif

}  // namespace
