#include "os/game_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fixtures.h"
#include "track/fingerprint.h"
#include "track/ghost_file.h"
#include "track/track_image.h"
#include "track/track_write.h"

namespace {

namespace fs = std::filesystem;
using os::FileProblem;

constexpr std::int32_t Offset = 400;

// A protected folder "pf" and a VirtualStore "vs" in a scratch folder, with the file
// layer told that Windows keeps copies of the files under pf in vs.
struct Virtualised {
    ScratchDir dir;
    std::string track = dir.file("pf/Tracks/monza.trk");
    std::string ghost = dir.file("pf/Tracks/monza.flg");
    std::string storedTrack = dir.file("vs/pf/Tracks/monza.trk");
    std::string storedGhost = dir.file("vs/pf/Tracks/monza.flg");
    os::FileSystem files = os::systemFiles();
    bool trackWritable = true;

    Virtualised() {
        fs::create_directories(dir.path / "pf" / "Tracks");
        const std::string protectedFolder = dir.file("pf/");
        files.virtualStoreOf = [this, protectedFolder](const std::string& path) {
            if (path.compare(0, protectedFolder.size(), protectedFolder) != 0)
                return std::optional<std::string>();
            return std::optional<std::string>(
                dir.file("vs/pf/" + path.substr(protectedFolder.size())));
        };
        files.checkWriteAccess = [this, real = files.checkWriteAccess](const std::string& target) {
            os::FileFacts asked, protectedTrack;
            os::systemFiles().inspect(target, asked);
            os::systemFiles().inspect(track, protectedTrack);
            return !trackWritable && asked.exists && asked.id == protectedTrack.id
                       ? FileProblem::NoPermission
                       : real(target);
        };
    }
    void store(const std::string& path, const Bytes& bytes) {
        fs::create_directories(fs::path(path).parent_path());
        writeFile(path, bytes);
    }
};

Bytes resetOf(const Bytes& track) {
    Bytes reset = slice(track, 0, Offset);
    Bytes block(RecordsBlockSize, 0);
    for (int word = 0; word < 7; ++word) setWord(block, 2 * word, ResetLapTime);
    reset.insert(reset.end(), block.begin(), block.end());
    return reset;
}

// The game reads its VirtualStore copy where there is one and its write goes where
// Windows would put it; the track itself is then left as it is.
TEST(GameFile, ReadsAndWritesTheFileTheGameWould) {
    const Bytes real = makeTrack(Offset, Offset + RecordsBlockSize + 10, 1);
    const Bytes copy = makeTrack(Offset, Offset + RecordsBlockSize + 20, 2);
    struct Case {
        const char* name;
        bool copyThere;
        bool trackWritable;
        bool readsCopy;
        bool writesCopy;
    };
    const Case cases[] = {
        {"a copy in VirtualStore", true, true, true, true},
        {"a copy in VirtualStore, the track not writable", true, false, true, true},
        {"no copy, the track writable", false, true, false, false},
        {"no copy, the track not writable: a new copy", false, false, false, true},
    };
    for (const Case& c : cases) {
        Virtualised v;
        v.trackWritable = c.trackWritable;
        v.store(v.track, real);
        if (c.copyThere) v.store(v.storedTrack, copy);
        const Bytes& read = c.readsCopy ? copy : real;

        AppState app;
        app.trackPath = v.track;
        app.ghostPath = NoneMarker;
        loadTrack(app, nullptr, nullptr, v.files);
        ASSERT_TRUE(trackLoaded(app)) << c.name;
        EXPECT_EQ(app.trackFingerprint, computeFingerprint(read.data(), Offset)) << c.name;
        EXPECT_EQ(app.trackFile, c.readsCopy ? v.storedTrack : "") << c.name;
        EXPECT_EQ(app.trackFileWhy.empty(), !c.readsCopy) << c.name;

        resetRecords(app, v.files);
        EXPECT_TRUE(app.lastWriteOk) << c.name << ": " << describe(app.lastWriteProblem);
        EXPECT_EQ(readFile(c.writesCopy ? v.storedTrack : v.track), resetOf(read)) << c.name;
        if (c.writesCopy) {
            EXPECT_EQ(readFile(v.track), real) << c.name;
        } else {
            EXPECT_FALSE(fileExistsOnDisk(v.storedTrack)) << c.name;
        }
    }
}

TEST(GameFile, TheTrackAndItsGhostAreEachTakenFromWhereTheyAre) {
    Virtualised v;
    const Bytes track = makeTrack(Offset, Offset + RecordsBlockSize + 10);
    v.store(v.track, track);
    v.store(v.storedGhost,
            makeGhost(computeFingerprint(track.data(), Offset), "\r\n", makeBlock(9700, 3000)));
    AppState app;
    app.trackPath = v.track;
    app.ghostPath = deriveGhostPath(v.track);
    loadTrack(app, nullptr, nullptr, v.files);
    EXPECT_EQ(app.trackFile, "");
    EXPECT_EQ(app.ghostFile, v.storedGhost);
    EXPECT_TRUE(ghostMatches(app));
    EXPECT_EQ(app.ghostSize, 9700);
}

// A track saved by another program after the load is never overwritten, also when the
// write would make a new VirtualStore copy: the check is made on the track that was read.
TEST(GameFile, ANewCopyIsNotMadeOfATrackThatChangedSinceTheLoad) {
    Virtualised v;
    v.trackWritable = false;
    Bytes track = makeTrack(Offset, Offset + RecordsBlockSize + 10);
    v.store(v.track, track);
    AppState app;
    app.trackPath = v.track;
    app.ghostPath = NoneMarker;
    loadTrack(app, nullptr, nullptr, v.files);
    track[10] ^= 0xff;
    writeFile(v.track, track);
    resetRecords(app, v.files);
    EXPECT_EQ(app.lastWriteProblem.cause, TrackCause::ChangedSinceLoad);
    EXPECT_FALSE(fileExistsOnDisk(v.storedTrack));
    EXPECT_EQ(readFile(v.track), track);
}

TEST(GameFile, PathsOutsideTheProtectedFoldersAreThemselves) {
    Virtualised v;
    const std::string elsewhere = v.dir.file("elsewhere.trk");
    const os::GameFile file = os::gameFile(elsewhere, v.files);
    EXPECT_EQ(file.read, elsewhere);
    EXPECT_EQ(file.write, elsewhere);
    EXPECT_EQ(file.why, "");
}

}  // namespace
