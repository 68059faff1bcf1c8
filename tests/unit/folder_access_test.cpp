// A track in a folder where the player may change files but not create them. The safe
// write needs a new file beside the track before it can replace it, so every write is
// refused there, and refused cleanly: nothing on disk changes and the failure is reported.
// tests/folder_access.sh prepares the folder and runs this as a user without root's
// power to write anywhere.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/settings_file.h"
#include "fixtures.h"
#include "os/file_access.h"
#include "track/ghost_file.h"
#include "track/track_image.h"

namespace {

namespace fs = std::filesystem;

TEST(FolderWithoutWriteAccess, EveryWriteIsRefusedAndLeavesTheFilesAsTheyWere) {
    const char* prepared = std::getenv("TARVIK_FOLDER_WITHOUT_WRITE_ACCESS");
    if (prepared == nullptr) GTEST_SKIP() << "run through tests/folder_access.sh";
    const fs::path folder = prepared;
    const std::string track = (folder / "locked.trk").string();
    const std::string settings = (folder / SettingsFileName).string();

    // The folder, not the files, must be what refuses; otherwise this shows nothing.
    ASSERT_TRUE(std::fstream(track, std::ios::in | std::ios::out | std::ios::binary).is_open())
        << "the track itself should be writable";
    const std::string probe = (folder / "probe.tmp").string();
    ASSERT_FALSE(std::ofstream(probe).is_open()) << "the folder should refuse new files";

    AppState app;
    app.trackPath = track;
    app.ghostPath = deriveGhostPath(track);
    loadTrack(app);
    ASSERT_EQ(app.loadedTrackPath, track) << app.loadProblem;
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
        EXPECT_EQ(readFile(track), trackBefore);
        EXPECT_FALSE(fileExistsOnDisk(os::temporaryPathFor(track)));
    }

    saveSettings(app, settings);
    EXPECT_EQ(readFile(settings), settingsBefore);
    EXPECT_FALSE(fileExistsOnDisk(os::temporaryPathFor(settings)));
}

}  // namespace
