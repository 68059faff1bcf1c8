#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/track_files.h"
#include "fixtures.h"

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr bool NamesIgnoreCase = true;
#else
constexpr bool NamesIgnoreCase = false;
#endif

std::uint32_t highestCopy(cli::Folders& folders, const std::string& track) {
    std::uint32_t number = 0;
    EXPECT_EQ(folders.highestCopy(track, number), os::FileProblem::None);
    return number;
}

// A copy's name is the track's name, a dot, one to nine digits without a leading zero,
// and ".bak"; only those count.
TEST(Copies, AreTheNamesOfTheirTrackWithANumber) {
    ScratchDir dir;
    const std::string track = dir.file("a.trk");
    writeFile(track, Bytes(3, 1));
    for (const char* name : {"a.trk.1.bak", "a.trk.12.bak", "a.trk.012.bak", "a.trk.x.bak",
                             "a.trk.1234567890.bak", "a.trk..bak", "b.trk.40.bak", "a.trk.1.2.bak",
                             "a.trk.99.bak.old", "A.TRK.30.bak", "a.trk.20.BAK"})
        writeFile(dir.file(name), Bytes(1, 0));
    cli::Folders folders;
    EXPECT_EQ(highestCopy(folders, track), NamesIgnoreCase ? 30u : 12u);
    EXPECT_EQ(highestCopy(folders, dir.file("b.trk")), 40u);
    EXPECT_EQ(highestCopy(folders, dir.file("a.trk.1")), 2u);
    EXPECT_EQ(highestCopy(folders, dir.file("c.trk")), 0u);
}

// The folder is listed once per call; a copy that another run makes or removes after that,
// before this run takes the track's lock, is still found.
TEST(Copies, AListingMadeStaleByAnotherRunIsTakenAgain) {
    ScratchDir dir;
    const std::string track = dir.file("a.trk");
    writeFile(track, Bytes(3, 1));
    writeFile(track + ".1.bak", Bytes(1, 0));
    writeFile(track + ".2.bak", Bytes(1, 0));
    cli::Folders folders;
    EXPECT_EQ(highestCopy(folders, track), 2u);

    writeFile(track + ".3.bak", Bytes(1, 0));  // another run's reset --backup
    EXPECT_EQ(highestCopy(folders, track), 3u);
    fs::remove(track + ".3.bak");  // another run's undo, twice
    fs::remove(track + ".2.bak");
    EXPECT_EQ(highestCopy(folders, track), 1u);
    fs::remove(track + ".1.bak");
    EXPECT_EQ(highestCopy(folders, track), 0u);

    // This run's own copies are known without a look.
    writeFile(track + ".1.bak", Bytes(1, 0));
    folders.copyMade(track, 1);
    EXPECT_EQ(highestCopy(folders, track), 1u);
    const cli::CopyPlan plan = cli::planCopy(folders, track);
    EXPECT_EQ(plan.number, 2u);
    EXPECT_EQ(plan.name, track + ".2.bak");
    EXPECT_EQ(plan.why, "");
}

TEST(Copies, KeepingOneNeverReplacesAFileThatTookItsNumber) {
    ScratchDir dir;
    const std::string track = dir.file("a.trk");
    writeFile(track, Bytes(3, 1));
    cli::Folders folders;
    const cli::CopyPlan plan = cli::planCopy(folders, track);
    writeFile(plan.name, Bytes(2, 9));  // another writer was first
    cli::CopyPlan made;
    EXPECT_TRUE(cli::keepCopy(folders, track, plan, Bytes(3, 1), made).ok);
    EXPECT_EQ(made.name, track + ".2.bak");
    EXPECT_EQ(readFile(plan.name), Bytes(2, 9));
    EXPECT_EQ(readFile(made.name), Bytes(3, 1));
    EXPECT_EQ(highestCopy(folders, track), 2u);
}

TEST(Ghost, IsFoundWhateverTheCaseOfItsExtension) {
    ScratchDir dir;
    const std::string track = dir.file("MONZA.TRK");
    cli::Folders none;
    EXPECT_EQ(none.ghostPathOf(track), dir.file("MONZA.flg"));
    writeFile(dir.file("MONZA.FLG"), Bytes(1, 0));
    writeFile(dir.file("monza.Flg"), Bytes(1, 0));  // another stem
    cli::Folders folders;
    // Windows opens the derived name whatever the case of the file; elsewhere the name
    // found is given.
    EXPECT_EQ(folders.ghostPathOf(track), dir.file(NamesIgnoreCase ? "MONZA.flg" : "MONZA.FLG"));
    writeFile(dir.file("MONZA.flg"), Bytes(1, 0));
    EXPECT_EQ(folders.ghostPathOf(track), dir.file("MONZA.flg"));
}

TEST(Operands, AFolderAloneIsShownByTheNamesWithinIt) {
    ScratchDir dir;
    fs::create_directory(dir.path / "season");
    const std::string folder = dir.file("season");
    for (const char* name : {"b.trk", "A.TRK", "notes.txt", "a.trk.1.bak"})
        writeFile((dir.path / "season" / name).string(), Bytes(3, 1));
    cli::Folders folders;
    const cli::TrackList alone = cli::tracksOf({folder}, folders);
    ASSERT_EQ(alone.tracks.size(), 2u);
    EXPECT_TRUE(alone.folderGiven);
    EXPECT_EQ(alone.tracks[0].shown, "A.TRK");
    EXPECT_EQ(alone.tracks[1].shown, "b.trk");
    EXPECT_TRUE(alone.tracks[0].viaFolder);

    const std::string named = dir.file("x.trk");
    const cli::TrackList both = cli::tracksOf({folder, named}, folders);
    ASSERT_EQ(both.tracks.size(), 3u);
    EXPECT_EQ(both.tracks[0].shown, both.tracks[0].path);
    EXPECT_EQ(both.tracks[2].path, named);
    EXPECT_FALSE(both.tracks[2].viaFolder);
}

}  // namespace
