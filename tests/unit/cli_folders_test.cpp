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

cli::Request naming(std::vector<std::string> operands, bool recursive = false) {
    cli::Request request;
    request.operands = std::move(operands);
    request.recursive = recursive;
    return request;
}

TEST(Operands, AFolderAloneIsShownByTheNamesWithinIt) {
    ScratchDir dir;
    fs::create_directory(dir.path / "season");
    const std::string folder = dir.file("season");
    for (const char* name : {"b.trk", "A.TRK", "notes.txt", "a.trk.1.bak"})
        writeFile((dir.path / "season" / name).string(), Bytes(3, 1));
    cli::Folders folders;
    const cli::TrackList alone = cli::tracksOf(naming({folder}), folders);
    ASSERT_EQ(alone.tracks.size(), 2u);
    EXPECT_TRUE(alone.folderGiven);
    EXPECT_EQ(alone.tracks[0].shown, "A.TRK");
    EXPECT_EQ(alone.tracks[1].shown, "b.trk");
    EXPECT_TRUE(alone.tracks[0].viaFolder);

    const std::string named = dir.file("x.trk");
    const cli::TrackList both = cli::tracksOf(naming({folder, named}), folders);
    ASSERT_EQ(both.tracks.size(), 3u);
    EXPECT_EQ(both.tracks[0].shown, both.tracks[0].path);
    EXPECT_EQ(both.tracks[2].path, named);
    EXPECT_FALSE(both.tracks[2].viaFolder);
}

}  // namespace

namespace {

const std::string Sep = NamesIgnoreCase ? "\\" : "/";

std::vector<std::string> shownOf(const cli::TrackList& list) {
    std::vector<std::string> shown;
    for (const cli::TrackOperand& track : list.tracks)
        shown.push_back(track.shown + (track.problem.empty() ? "" : " (" + track.problem + ")"));
    return shown;
}

// With -r a folder's tracks come in the order of their paths: each folder's names in order,
// a folder's tracks where its name puts it. A folder called x.trk is still a track.
TEST(Operands, ARecursiveFolderGoesByPath) {
    ScratchDir dir;
    for (const char* folder : {"season/round 01/Class B", "season/round 01/Class A",
                               "season/Round 02", "season/notes", "season/z.trk"})
        fs::create_directories(dir.path / folder);
    for (const char* track : {"season/b.trk", "season/A.TRK", "season/Round 02/x.trk",
                              "season/round 01/Class B/y.trk", "season/round 01/Class A/y.trk",
                              "season/round 01/Class A/y.trk.1.bak", "season/notes/n.txt"})
        writeFile((dir.path / track).string(), Bytes(3, 1));
    cli::Folders folders;
    const std::string season = dir.file("season");
    EXPECT_EQ(
        shownOf(cli::tracksOf(naming({season}, true), folders)),
        (std::vector<std::string>{"A.TRK", "b.trk", "round 01" + Sep + "Class A" + Sep + "y.trk",
                                  "round 01" + Sep + "Class B" + Sep + "y.trk",
                                  "Round 02" + Sep + "x.trk", "z.trk"}));
    EXPECT_EQ(shownOf(cli::tracksOf(naming({season}), folders)),
              (std::vector<std::string>{"A.TRK", "b.trk", "z.trk"}));
    const cli::TrackList both =
        cli::tracksOf(naming({season, season + Sep + "round 01"}, true), folders);
    ASSERT_EQ(both.tracks.size(), 8u);
    EXPECT_EQ(both.tracks[7].shown, season + Sep + "round 01" + Sep + "Class B" + Sep + "y.trk");
    EXPECT_TRUE(both.tracks[7].viaFolder);
}

TEST(Operands, AFolderOfFoldersSaysSoAndNamesTheOptionForThem) {
    ScratchDir dir;
    fs::create_directories(dir.path / "season" / "Round 01" / "empty");
    cli::Folders folders;
    const std::string season = dir.file("season");
    EXPECT_EQ(shownOf(cli::tracksOf(naming({season}), folders)),
              std::vector<std::string>{season + " (no .trk files in the folder, only folders)"});
    EXPECT_EQ(shownOf(cli::tracksOf(naming({season}, true), folders)),
              std::vector<std::string>{season +
                                       " (no .trk files in the folder or the folders below it)"});
}

TEST(Lists, NamesEndAsTheListSays) {
    struct Case {
        std::string bytes;
        bool nullSeparated;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"a.trk\nb c.trk\n", false, {"a.trk", "b c.trk"}},
        {"a.trk\r\nb.trk", false, {"a.trk", "b.trk"}},  // made on Windows, no last line end
        {"\xef\xbb\xbf"
         "a.trk\n\n\nb.trk\n",
         false,
         {"a.trk", "b.trk"}},
        {std::string("a.trk\0two\nlines.trk\0caf\xe9.trk\r\0", 31),
         true,
         {"a.trk", "two\nlines.trk", "caf\xe9.trk\r"}},
        {std::string("\0\0", 2), true, {}},
        {"", false, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cli::namesOfList(c.bytes, c.nullSeparated), c.names) << c.bytes;
}

// A list's names follow the operands, a folder in it as a folder; a list that cannot be
// read is a failure in its place.
TEST(Lists, FollowTheOperands) {
    ScratchDir dir;
    fs::create_directory(dir.path / "season");
    writeFile((dir.path / "season" / "x.trk").string(), Bytes(3, 1));
    const std::string list = dir.file("list.txt");
    const std::string folder = dir.file("season");
    writeFile(list, Bytes(folder.begin(), folder.end()));
    cli::Request request = naming({dir.file("a.trk")});
    request.filesFrom = list;
    cli::Folders folders;
    const cli::TrackList listed = cli::tracksOf(request, folders);
    EXPECT_TRUE(listed.listGiven);
    EXPECT_EQ(shownOf(listed),
              (std::vector<std::string>{dir.file("a.trk"), folder + Sep + "x.trk"}));
    request.filesFrom = dir.file("missing.txt");
    EXPECT_EQ(shownOf(cli::tracksOf(request, folders)),
              (std::vector<std::string>{
                  dir.file("a.trk"),
                  dir.file("missing.txt") + " (the list of tracks cannot be read: not found)"}));
}

}  // namespace
