#include "ui/track_versions.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fixtures.h"
#include "os/user_folders.h"
#include "track/fingerprint.h"
#include "track/ghost_file.h"
#include "track/records_held.h"
#include "track/track_image.h"
#include "track/track_write.h"
#include "track/version_store.h"

namespace {

constexpr std::int32_t Offset = 1200;
constexpr std::size_t Block = RecordsBlockSize;
constexpr std::uint16_t GhostFirstWord = 2950;  // the ghost's words: 2950, 2951, ...

Bytes withWords(Bytes bytes, std::size_t first, std::initializer_list<std::uint16_t> words) {
    for (const std::uint16_t word : words) {
        setWord(bytes, first, word);
        first += 2;
    }
    return bytes;
}

TEST(RecordsHeld, SaysWhatTheBlockHoldsInTheWordsOfInfo) {
    const Bytes track = makeTrack(Offset, Offset + Block + 40);
    const std::uint16_t R = ResetLapTime;
    const GhostWords ghost{GhostFirstWord, GhostFirstWord + 1};
    const GhostWords other{3100, 3101};
    Bytes offsetOutside = track;
    setWord(offsetOutside, 4, 0xFFFF);
    setWord(offsetOutside, 6, 0x7FFF);
    struct Case {
        const char* what;
        Bytes bytes;
        const GhostWords* ghost;
        const char* words;
    };
    const Case cases[] = {
        {"all seven reset", withWords(track, Offset, {R, R, R, R, R, R, R}), &ghost, "reset"},
        {"the ghost's two words kept", withWords(track, Offset, {2950, 2951, R, R, R, R, R}),
         &ghost, "reset+ghost"},
        {"the same without a ghost", withWords(track, Offset, {2950, 2951, R, R, R, R, R}), nullptr,
         "holds records"},
        {"words of another ghost", withWords(track, Offset, {2950, 2951, R, R, R, R, R}), &other,
         "holds records"},
        {"a record in word 3", withWords(track, Offset, {2950, 2951, 4000, R, R, R, R}), &ghost,
         "holds records"},
        {"a file that stops inside its block", slice(track, 0, Offset + Block - 1), &ghost,
         "no full block"},
        {"a block that ends with the file",
         withWords(slice(track, 0, Offset + Block), Offset, {R, R, R, R, R, R, R}), nullptr,
         "reset"},
        {"a records offset beyond the file", offsetOutside, nullptr, "no full block"},
        {"too short for a records offset", slice(track, 0, 7), nullptr, "no full block"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(recordsWords(recordsHeld(c.bytes.data(), c.bytes.size(), c.ghost)), c.words)
            << c.what;
}

TEST(WhatWasDone, NamesTheWriteAndWhereItCameFrom) {
    struct Case {
        const char* action;
        const char* origin;
        const char* words;
    };
    const Case cases[] = {
        {"reset", "F5", "Reset (F5)"},
        {"ghost", "window", "Ghost restore (window)"},
        {"undo", "tarvik-cli", "Undo (tarvik-cli)"},
        {"recovered", "a write cut short", "Recovery (a write cut short)"},
        {"mended", "", "Mended"},  // a word of a later version of the tool, as it is
    };
    for (const Case& c : cases) EXPECT_EQ(whatWasDone(c.action, c.origin), c.words) << c.action;
}

// A track with a ghost recorded on it, written by the window with a store of versions.
struct UndoFixture : ::testing::Test {
    ScratchDir dir;
    AppState app;
    std::string track = dir.file("monza.trk");
    const Bytes original = withWords(makeTrack(Offset, Offset + Block + 300), Offset,
                                     {3900, 3950, 4000, 4050, 4100, 4150, 4200});

    void SetUp() override {
        app.versionsRoot = versionsRoot(dir.file("state"));
        writeFile(track, original);
        writeFile(dir.file("monza.flg"), makeGhost(computeFingerprint(original.data(), Offset),
                                                   "\r\n", makeBlock(Block + 20, GhostFirstWord)));
        app.trackPath = track;
        app.ghostPath = deriveGhostPath(track);
        loadTrack(app);
        ASSERT_TRUE(ghostMatches(app));
    }

    void write(WriteAction action, const char* origin = "window") {
        writeFromWindow(app, action, false, os::systemFiles(), origin);
        ASSERT_TRUE(app.lastWriteOk);
    }

    std::string putBackText(const PutBack& done, const std::string& what) const {
        return "Put back monza.trk as it was before " + what + " at " +
               os::localTimeText(done.time) + ".";
    }
};

TEST_F(UndoFixture, UndoPutsBackTheTrackBeforeEachWriteAndASecondUndoTakesItBack) {
    struct Case {
        WriteAction action;
        const char* origin;
        const char* what;  // in the message
    };
    const Case cases[] = {
        {WriteAction::ResetRecords, "window", "its reset (window)"},
        {WriteAction::RestoreGhost, "window", "its ghost restore (window)"},
        {WriteAction::GhostOrReset, "F5", "its ghost restore (F5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(track, original);
        loadTrack(app);
        write(c.action, c.origin);
        const Bytes written = readFile(track);
        ASSERT_NE(written, original);

        const PutBack undone = undoLastWrite(app);
        EXPECT_TRUE(undone.found);
        EXPECT_FALSE(undone.problem);
        EXPECT_FALSE(undone.keptChanged);
        EXPECT_EQ(readFile(track), original);
        EXPECT_EQ(undoMessage("monza.trk", undone),
                  putBackText(undone, c.what) + LineBreak + "Ctrl+Z again takes this back.");
        // The window shows the track as it is again, its ghost read.
        EXPECT_TRUE(trackLoaded(app));
        EXPECT_TRUE(ghostMatches(app));

        const PutBack redone = undoLastWrite(app);
        EXPECT_FALSE(redone.problem);
        EXPECT_EQ(readFile(track), written);
        EXPECT_EQ(
            undoMessage("monza.trk", redone),
            putBackText(redone, "its undo (window)") + LineBreak + "Ctrl+Z again takes this back.");
        // The window's next write acts on the track as it now is.
        write(WriteAction::ResetRecords);
    }
}

TEST_F(UndoFixture, WhatTheGameSavedSinceTheWriteIsKeptAndASecondUndoPutsItBack) {
    write(WriteAction::ResetRecords);
    Bytes raced = readFile(track);
    setWord(raced, Offset + 4, 3333);
    writeFile(track, raced);

    const PutBack undone = undoLastWrite(app);
    EXPECT_TRUE(undone.keptChanged);
    EXPECT_EQ(readFile(track), original);
    EXPECT_EQ(undoMessage("monza.trk", undone),
              putBackText(undone, "its reset (window)") + LineBreak +
                  "What the track held since then (new records the game saved) is kept as a "
                  "version too." +
                  LineBreak + "Ctrl+Z again takes this back.");

    const PutBack redone = undoLastWrite(app);
    EXPECT_FALSE(redone.keptChanged);
    EXPECT_EQ(readFile(track), raced) << "the game's records are back";
}

// The track that a reset left is not kept when FL_Ghost follows at once: it held nothing
// of the player's. Undo then goes back to the track before the reset, and what the
// ghost restore wrote is the tool's, not a change of the game's.
// The reset track is kept before the ghost restore: the store holds it nowhere else, and
// the state before each write stays within reach.
TEST_F(UndoFixture, AfterAResetAndAGhostRestoreUndoGoesBackToTheTrackBeforeTheGhostRestore) {
    write(WriteAction::ResetRecords);
    const Bytes reset = readFile(track);
    write(WriteAction::RestoreGhost);
    const Bytes ghostWritten = readFile(track);

    const PutBack undone = undoLastWrite(app);
    EXPECT_FALSE(undone.keptChanged);
    EXPECT_EQ(undone.action, "ghost");
    EXPECT_EQ(readFile(track), reset);
    undoLastWrite(app);
    EXPECT_EQ(readFile(track), ghostWritten);
}

// Bytes that cannot be a track never go back, whatever the store holds under a good name.
TEST_F(UndoFixture, AVersionThatIsNoTrackIsNotPutBack) {
    write(WriteAction::ResetRecords);
    const Bytes written = readFile(track);
    os::FileFacts facts;
    ASSERT_EQ(os::systemFiles().inspect(track, facts), os::FileProblem::None);
    const Bytes planted = {'n', 'o', ' ', 't', 'r', 'a', 'c', 'k', ' ', 'h', 'e', 'r', 'e'};
    Version version;
    version.hash = versionHash(planted.data(), planted.size());
    ASSERT_EQ(keepVersion(trackVersions(app.versionsRoot, facts.target), planted.data(),
                          planted.size(), version.hash, os::systemFiles()),
              os::FileProblem::None);
    const PutBack refused = restoreVersion(app, version);
    EXPECT_EQ(refused.problem, TrackCause::VersionNotATrack);
    EXPECT_EQ(restoreMessage("monza.trk", refused)
                  .rfind("monza.trk was not put back: the version holds no track (", 0),
              0u)
        << restoreMessage("monza.trk", refused);
    EXPECT_EQ(readFile(track), written);
}

TEST_F(UndoFixture, WithNothingKeptThereIsNothingToUndoAndARefusedUndoLeavesTheTrack) {
    const PutBack nothing = undoLastWrite(app);
    EXPECT_FALSE(nothing.found);
    EXPECT_EQ(undoMessage("monza.trk", nothing),
              "There is nothing to undo: no version of monza.trk was kept before a write of this "
              "tool.");
    EXPECT_EQ(readFile(track), original);

    write(WriteAction::ResetRecords);
    const Bytes written = readFile(track);
    makeReadOnly(track);
    const PutBack refused = undoLastWrite(app);
    makeWritable(track);
    EXPECT_TRUE(refused.found);
    EXPECT_EQ(refused.problem, TrackCause::ReadOnly);
    EXPECT_EQ(undoMessage("monza.trk", refused),
              "monza.trk was not put back: read-only." + LineBreak + "The track is as it was.");
    EXPECT_EQ(readFile(track), written);
}

TEST_F(UndoFixture, TheListShowsEveryVersionNewestFirstAndARestoreIsUndone) {
    write(WriteAction::ResetRecords);  // keeps the original
    const Bytes reset = readFile(track);
    undoLastWrite(app);                // keeps the reset track
    write(WriteAction::RestoreGhost);  // the original is kept already
    const Bytes ghostWritten = readFile(track);

    // Written within one second, so the log's order tells them apart.
    const std::vector<VersionRow> rows = versionRows(app);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].what, "Ghost restore (window)");
    EXPECT_EQ(rows[0].size, std::to_string(original.size()));
    EXPECT_EQ(rows[0].records, "holds records");
    EXPECT_EQ(rows[0].time, os::localTimeText(rows[0].version.time));
    EXPECT_EQ(rows[1].what, "Undo (window)");
    EXPECT_EQ(rows[1].size, std::to_string(reset.size()));
    EXPECT_EQ(rows[1].records, "reset+ghost");

    const PutBack restored = restoreVersion(app, rows[1].version);
    EXPECT_FALSE(restored.problem);
    EXPECT_EQ(readFile(track), reset);
    EXPECT_EQ(restoreMessage("monza.trk", restored),
              "Put back monza.trk as it was at " + rows[1].time + ", before its undo (window)." +
                  LineBreak +
                  "What it held until now is kept as a version: Ctrl+Z takes this back.");

    // The folder says once which track it keeps, however many versions it holds.
    os::FileFacts facts;
    ASSERT_EQ(os::systemFiles().inspect(track, facts), os::FileProblem::None);
    const std::string folder = trackVersions(app.versionsRoot, facts.target).folder;
    const Bytes named = readFile(folder + "track.txt");
    EXPECT_EQ(std::count(named.begin(), named.end(), '\n'), 1);

    const PutBack again = restoreVersion(app, rows[1].version);
    EXPECT_TRUE(again.alreadyHeld);
    EXPECT_EQ(restoreMessage("monza.trk", again), "monza.trk already holds the version at " +
                                                      rows[1].time + ", before its undo (window).");

    undoLastWrite(app);
    EXPECT_EQ(readFile(track), ghostWritten) << "Undo takes the restore back";
}

TEST(ListVersions, VersionsKeptInOneSecondComeInTheOrderOfTheLog) {
    ScratchDir dir;
    const TrackVersions versions = trackVersions(dir.file("store"), dir.file("monza.trk"));
    const Bytes contents[] = {makeTrack(10, 100, 1), makeTrack(10, 100, 2), makeTrack(10, 100, 3)};
    std::vector<std::string> hashes;
    for (const Bytes& bytes : contents) {
        hashes.push_back(versionHash(bytes.data(), bytes.size()));
        ASSERT_EQ(
            keepVersion(versions, bytes.data(), bytes.size(), hashes.back(), os::systemFiles()),
            os::FileProblem::None);
    }
    const auto log = [&](std::int64_t time, const std::string& before) {
        LogEntry entry;
        entry.time = time;
        entry.action = "reset";
        entry.origin = "window";
        entry.before = before;
        ASSERT_EQ(logWrite(versions, entry, os::systemFiles()), os::FileProblem::None);
        os::touchFile(versionPath(versions, before), 990);  // kept before its lines
    };
    // Hashes in every order against the log's: the log must decide.
    for (const std::string& hash : hashes) log(1000, hash);
    std::vector<std::string> listed;
    for (const Version& version : listVersions(versions)) listed.push_back(version.hash);
    EXPECT_EQ(listed, (std::vector<std::string>{hashes[2], hashes[1], hashes[0]}));

    log(999, hashes[2]);  // an older line does not make a version older
    log(1001, hashes[0]);
    listed.clear();
    for (const Version& version : listVersions(versions)) listed.push_back(version.hash);
    EXPECT_EQ(listed, (std::vector<std::string>{hashes[0], hashes[2], hashes[1]}));
}

}  // namespace
