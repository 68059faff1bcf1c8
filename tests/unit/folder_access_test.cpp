// Tracks that the player may not write the way the tool usually writes. Run through
// tests/folder_access.sh, which prepares the folders and runs this as a user without
// root's power to write anywhere:
// - a folder where the player may change files but not create them: the safe write
//   needs a new file beside the track before it can replace it, so every write of a
//   track is refused there, and refused cleanly, while the settings file is rewritten
//   where it is;
// - a folder open to the player holding a track of another user: replacing would need
//   only the folder's rights, but the track's own forbid the write;
// - a track the player may write whose group the player may not give to a new file: it
//   is rewritten in place, and stays the same file with the same group.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "app/settings_file.h"
#include "fixtures.h"
#include "os/file_access.h"
#include "track/fingerprint.h"
#include "track/ghost_file.h"
#include "track/track_image.h"
#include "track/track_write.h"

namespace {

namespace fs = std::filesystem;

fs::path preparedFolder(const char* variable) {
    const char* prepared = std::getenv(variable);
    return prepared == nullptr ? fs::path() : fs::path(prepared);
}

void loadFrom(AppState& app, const std::string& track) {
    app.trackPath = track;
    app.ghostPath = deriveGhostPath(track);
    loadTrack(app);
}

TEST(FolderWithoutWriteAccess, EveryWriteIsRefusedAndLeavesTheFilesAsTheyWere) {
    const fs::path folder = preparedFolder("TARVIK_FOLDER_WITHOUT_WRITE_ACCESS");
    if (folder.empty()) GTEST_SKIP() << "run through tests/folder_access.sh";
    const std::string track = (folder / "locked.trk").string();
    const std::string settings = (folder / SettingsFileName).string();

    // The folder, not the files, must be what refuses; otherwise this shows nothing.
    ASSERT_TRUE(std::fstream(track, std::ios::in | std::ios::out | std::ios::binary).is_open())
        << "the track itself should be writable";
    const std::string probe = (folder / "probe.tmp").string();
    ASSERT_FALSE(std::ofstream(probe).is_open()) << "the folder should refuse new files";

    AppState app;
    loadFrom(app, track);
    ASSERT_TRUE(trackLoaded(app)) << describe(app.loadProblem);
    ASSERT_TRUE(ghostMatches(app));
    app.gamePath = "C:\\Games\\GeneRally\\";

    const Bytes trackBefore = readFile(track);
    const Bytes settingsBefore = readFile(settings);
    struct Write {
        const char* name;
        std::function<void()> run;
    };
    const Write writes[] = {
        {"resetRecords", [&] { resetRecords(app); }},
        {"restoreGhost", [&] { restoreGhost(app); }},
    };
    for (const auto& write : writes) {
        SCOPED_TRACE(write.name);
        app.lastWriteOk = true;
        write.run();
        EXPECT_FALSE(app.lastWriteOk);
        EXPECT_EQ(app.lastWriteProblem.cause, TrackCause::FolderRefusesNewFiles);
        EXPECT_EQ(readFile(track), trackBefore);
        EXPECT_EQ(temporaryFilesIn(folder.string()), std::vector<std::string>{});
    }

    // The settings file is small, and the player's own: it is rewritten where it is.
    EXPECT_NE(settingsBefore, Bytes());
    EXPECT_TRUE(saveSettings(app, settings));
    const std::string saved = formatSettings(app.gamePath, app.trackPath);
    EXPECT_EQ(readFile(settings), Bytes(saved.begin(), saved.end()));
    EXPECT_EQ(temporaryFilesIn(folder.string()), std::vector<std::string>{});
}

TEST(FolderOpenToThePlayer, ATrackOfAnotherUserIsNeverWritten) {
    const fs::path folder = preparedFolder("TARVIK_FOLDER_OF_OTHERS");
    if (folder.empty()) GTEST_SKIP() << "run through tests/folder_access.sh as root";
    const std::string track = (folder / "theirs.trk").string();
    const std::string probe = (folder / "probe.tmp").string();
    ASSERT_TRUE(std::ofstream(probe).is_open()) << "the folder should let the player in";
    fs::remove(probe);
    ASSERT_FALSE(std::fstream(track, std::ios::in | std::ios::out | std::ios::binary).is_open())
        << "the track itself should refuse the player";

    AppState app;
    loadFrom(app, track);
    ASSERT_TRUE(trackLoaded(app)) << describe(app.loadProblem);
    ASSERT_TRUE(ghostMatches(app));
    const Bytes before = readFile(track);
    for (auto write : {resetRecords, restoreGhost}) {
        app.lastWriteOk = true;
        write(app, os::systemFiles());
        EXPECT_FALSE(app.lastWriteOk);
        EXPECT_EQ(app.lastWriteProblem.cause, TrackCause::NoPermissionToWrite);
        EXPECT_EQ(readFile(track), before);
        EXPECT_EQ(temporaryFilesIn(folder.string()), std::vector<std::string>{});
    }
}

#ifndef _WIN32
// A Windows program under Wine can neither see nor give a Unix group, so this is the
// native build's alone.
TEST(FolderOpenToThePlayer, ATrackWhoseGroupCannotBeGivenIsRewrittenInPlace) {
    const fs::path folder = preparedFolder("TARVIK_FOLDER_OF_OTHERS");
    if (folder.empty()) GTEST_SKIP() << "run through tests/folder_access.sh as root";
    const std::string track = (folder / "group.trk").string();
    struct stat before {};
    ASSERT_EQ(::stat(track.c_str(), &before), 0);
    ASSERT_NE(before.st_gid, ::getegid()) << "the track's group should not be the player's";

    AppState app;
    loadFrom(app, track);
    ASSERT_TRUE(trackLoaded(app)) << describe(app.loadProblem);
    const Bytes original = readFile(track);
    resetRecords(app);
    ASSERT_TRUE(app.lastWriteOk) << describe(app.lastWriteProblem);

    Bytes expected = slice(original, 0, static_cast<std::size_t>(app.recordsOffset));
    Bytes block(RecordsBlockSize, 0);
    for (int word = 0; word < 7; ++word) setWord(block, 2 * word, ResetLapTime);
    expected.insert(expected.end(), block.begin(), block.end());
    EXPECT_EQ(readFile(track), expected);
    struct stat after {};
    ASSERT_EQ(::stat(track.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, written in place";
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(temporaryFilesIn(folder.string()), std::vector<std::string>{});
}
#endif

}  // namespace
