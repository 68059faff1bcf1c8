#include "track/track_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "fixtures.h"
#include "track/fingerprint.h"
#include "track/ghost_file.h"
#include "track/track_write.h"

namespace {

constexpr std::size_t Block = RecordsBlockSize;

std::string fingerprintOf(const Bytes& track, std::int32_t offset) {
    return computeFingerprint(track.data(), static_cast<std::size_t>(offset));
}

// The records block as a reset without a ghost file leaves it.
Bytes resetBlock() {
    Bytes block(Block, 0);
    for (int word = 0; word < 7; ++word) setWord(block, 2 * word, ResetLapTime);
    return block;
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct TrackFixture : ::testing::Test {
    ScratchDir dir;
    AppState app;
    std::string track = dir.file("monza.trk");
    std::string ghost = dir.file("monza.flg");

    void load(const std::string& path) {
        app.trackPath = path;
        app.ghostPath = deriveGhostPath(path);
        loadTrack(app);
    }
    Bytes image(std::size_t begin, std::size_t count) const {
        return Bytes(app.trackImage.get() + begin, app.trackImage.get() + begin + count);
    }
};

TEST(GhostPath, ReplacesTheLastFourCharacters) {
    struct Case {
        const char* track;
        const char* ghost;
    };
    const Case cases[] = {
        {"c:\\gr\\tracks\\monza.trk", "c:\\gr\\tracks\\monza.flg"},
        {"x.zip", "x.flg"},
        {"abcd", ".flg"},
        {"ab", ".flg"},
        {"", ".flg"},
        {"c:\\tracks\\name.trk2", "c:\\tracks\\name..flg"},
    };
    for (const auto& c : cases) EXPECT_EQ(deriveGhostPath(c.track), c.ghost) << c.track;
}

TEST_F(TrackFixture, WithoutGhostTheBlockIsZeroedAndResetWritesTrackBeforeBlockThenResetBlock) {
    const std::int32_t offset = 1200;
    const Bytes file = makeTrack(offset, offset + Block + 500);
    writeFile(track, file);
    load(track);

    EXPECT_EQ(app.trackSize, static_cast<std::int32_t>(file.size()));
    EXPECT_EQ(app.recordsOffset, offset);
    EXPECT_EQ(app.ghostPath, NoneMarker);
    EXPECT_EQ(app.trackFingerprint, fingerprintOf(file, offset));
    EXPECT_EQ(image(offset, Block), resetBlock());

    resetRecords(app);
    EXPECT_TRUE(app.lastWriteOk);
    EXPECT_EQ(readFile(track), concat(slice(file, 0, offset), resetBlock()));

    // A second write without a load in between writes the same bytes.
    const Bytes first = readFile(track);
    resetRecords(app);
    EXPECT_TRUE(app.lastWriteOk);
    EXPECT_EQ(readFile(track), first);
}

TEST_F(TrackFixture, BlockIsPreparedOnlyWhenTheFileHoldsAllOfIt) {
    const std::int32_t offset = 300;
    struct Case {
        std::size_t size;
        bool prepared;
    };
    for (const Case c : {Case{offset + Block, true}, Case{offset + Block - 1, false}}) {
        const Bytes file = makeTrack(offset, c.size, 3);
        writeFile(track, file);
        load(track);
        const std::size_t checked = std::min<std::size_t>(Block, c.size - offset);
        EXPECT_EQ(image(offset, checked) == slice(resetBlock(), 0, checked), c.prepared) << c.size;
        EXPECT_EQ(image(offset, checked) == slice(file, offset, checked), !c.prepared) << c.size;

        resetRecords(app);
        EXPECT_EQ(app.lastWriteOk, c.prepared) << c.size;
        if (!c.prepared) {
            EXPECT_EQ(readFile(track), file) << "a short track is left as it was";
            EXPECT_TRUE(resetRefusal(app));
        }
    }
}

TEST_F(TrackFixture, MatchingGhostIsReadAndBothWritesUseItsBlock) {
    const std::int32_t offset = 5000;
    const Bytes file = makeTrack(offset, offset + Block + 40);
    const Bytes ghostBlock = makeBlock(Block + 321, 4100);
    writeFile(track, file);
    writeFile(ghost, makeGhost(fingerprintOf(file, offset), "\r\n", ghostBlock));
    load(track);

    EXPECT_TRUE(ghostFound(app));
    EXPECT_TRUE(ghostMatches(app));
    EXPECT_EQ(app.ghostSize, static_cast<std::int32_t>(ghostBlock.size()));

    // Words 0 and 1 keep the ghost's values; 2 to 6 are reset; nothing else changes.
    Bytes prepared = ghostBlock;
    for (int word = 2; word < 7; ++word) setWord(prepared, 2 * word, ResetLapTime);
    EXPECT_EQ(wordAt(app.trackImage.get() + offset, 0), 4100);
    EXPECT_EQ(wordAt(app.trackImage.get() + offset, 2), 4101);
    EXPECT_EQ(image(offset, prepared.size()), prepared);

    restoreGhost(app);
    EXPECT_TRUE(app.lastWriteOk);
    EXPECT_EQ(readFile(track), concat(slice(file, 0, offset), prepared));

    resetRecords(app);
    EXPECT_TRUE(app.lastWriteOk);
    EXPECT_EQ(readFile(track), concat(slice(file, 0, offset), slice(prepared, 0, Block)));
}

TEST_F(TrackFixture, ShortGhostBlockLeavesTheTrackBytesAfterIt) {
    const std::int32_t offset = 64;
    const Bytes file = makeTrack(offset, offset + Block + 10);
    const Bytes ghostBlock = makeBlock(100, 3000);
    writeFile(track, file);
    writeFile(ghost, makeGhost(fingerprintOf(file, offset), "\r\n", ghostBlock));
    load(track);

    Bytes expected = slice(file, offset, Block);
    std::memcpy(expected.data(), ghostBlock.data(), ghostBlock.size());
    for (int word = 2; word < 7; ++word) setWord(expected, 2 * word, ResetLapTime);
    resetRecords(app);
    EXPECT_EQ(readFile(track), concat(slice(file, 0, offset), expected));
}

TEST_F(TrackFixture, GhostOfAnotherTrackIsFoundButDoesNotMatch) {
    const std::int32_t offset = 800;
    const Bytes file = makeTrack(offset, offset + Block);
    const std::string fingerprint = fingerprintOf(file, offset);
    std::string upper = fingerprint;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A longer first line leaves the block short, which counts as no ghost at all.
    const std::string lines[] = {upper, "",
                                 fingerprintOf(makeTrack(offset, offset + Block, 9), offset)};
    for (const std::string& line : lines) {
        writeFile(track, file);
        writeFile(ghost, makeGhost(line, "\r\n", makeBlock(Block + 32 - line.size(), 2000)));
        load(track);
        EXPECT_TRUE(ghostFound(app)) << line;
        EXPECT_FALSE(ghostMatches(app)) << line;
        EXPECT_EQ(app.ghostFingerprint, line);
    }
}

TEST_F(TrackFixture, GhostLineEndedByLfAloneStillMatches) {
    const std::int32_t offset = 100;
    const Bytes file = makeTrack(offset, offset + Block);
    const Bytes ghostBlock = makeBlock(Block, 1000);
    writeFile(track, file);
    writeFile(ghost, makeGhost(fingerprintOf(file, offset), "\n", ghostBlock));
    load(track);
    EXPECT_TRUE(ghostMatches(app));
    // The block is read from byte 33 and is taken as one byte shorter than it is.
    EXPECT_EQ(app.ghostSize, static_cast<std::int32_t>(Block - 1));
    restoreGhost(app);
    EXPECT_EQ(readFile(track).size(), offset + Block - 1);
}

TEST_F(TrackFixture, GhostOfExactlyTheHeaderWritesOnlyTheTrackBytesBeforeTheBlock) {
    const std::int32_t offset = 100;
    const Bytes file = makeTrack(offset, offset + Block);
    writeFile(track, file);
    writeFile(ghost, makeGhost(fingerprintOf(file, offset), "\r\n", {}));
    load(track);
    EXPECT_EQ(app.ghostSize, 0);
    restoreGhost(app);
    EXPECT_TRUE(app.lastWriteOk);
    EXPECT_EQ(readFile(track), slice(file, 0, offset));
}

TEST_F(TrackFixture, DamagedGhostCountsAsNoGhostAndLeavesTheImage) {
    const std::int32_t offset = 990000;
    const Bytes file = makeTrack(offset, offset + Block);
    const std::string fingerprint = fingerprintOf(file, offset);
    struct Case {
        const char* name;
        Bytes ghost;
    };
    const Case cases[] = {
        {"shorter than the header", Bytes(33, 'a')},
        {"block too long for the image",
         makeGhost(fingerprint, "\r\n", Bytes(TrackImageCapacity - offset + 1, 1))},
        // (The window takes this one as another track's ghost, as the test above shows.)
        {"first line too long for the block to be all there",
         makeGhost(fingerprint + "abcd", "\r\n", Bytes(Block, 2))},
    };
    for (const auto& c : cases) {
        writeFile(track, file);
        writeFile(ghost, c.ghost);
        app.ghostSize = 77;
        load(track);
        EXPECT_EQ(app.ghostPath, NoneMarker) << c.name;
        EXPECT_EQ(app.ghostSize, 77) << c.name;
        EXPECT_EQ(app.ghostFingerprint, "") << c.name;
        EXPECT_EQ(image(offset, Block), resetBlock()) << c.name;
        restoreGhost(app);
        EXPECT_FALSE(app.lastWriteOk) << c.name;
        EXPECT_EQ(readFile(track), file) << c.name;
    }
}

// The window takes a first line longer than a fingerprint as another track's ghost: its
// block is what follows that line, so Reset keeps its first two words and a restore writes
// its bytes (words 3 to 7 reset), and no byte that the ghost file does not hold.
TEST_F(TrackFixture, TheWindowTakesAGhostWithALongFirstLineAsAnotherTracksGhost) {
    const std::int32_t offset = 500;
    const Bytes file = makeTrack(offset, offset + Block + 30);
    const std::string line = fingerprintOf(file, offset) + "01234567";  // 40 characters
    struct Case {
        const char* name;
        Bytes block;  // after the line and its CR LF
    };
    const Case cases[] = {
        {"a whole block", makeBlock(Block, 3000)},
        {"a block shorter than a records block", makeBlock(100, 3100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(track, file);
        writeFile(ghost, makeGhost(line, "\r\n", c.block));
        app.takeLongGhostLine = true;
        load(track);
        ASSERT_TRUE(ghostFound(app));
        EXPECT_FALSE(ghostMatches(app));
        EXPECT_EQ(app.ghostFingerprint, line);
        EXPECT_EQ(app.ghostSize, static_cast<std::int32_t>(c.block.size()));

        Bytes reset = slice(file, offset, Block);
        std::memcpy(reset.data(), c.block.data(), std::min(c.block.size(), Block));
        for (int word = 2; word < 7; ++word) setWord(reset, 2 * word, ResetLapTime);
        resetRecords(app);
        EXPECT_EQ(readFile(track), concat(slice(file, 0, offset), reset));
        writeFile(track, file);
        load(track);
        restoreGhost(app);
        Bytes restored = c.block;  // as the load prepares it, words 3 to 7 reset
        for (int word = 2; word < 7; ++word) setWord(restored, 2 * word, ResetLapTime);
        EXPECT_EQ(readFile(track), concat(slice(file, 0, offset), restored));
        app.takeLongGhostLine = false;
    }
    // One that ends at the file's end, without a line end, is no ghost.
    writeFile(track, file);
    writeFile(ghost, Bytes(line.begin(), line.end()));
    app.takeLongGhostLine = true;
    load(track);
    EXPECT_FALSE(ghostFound(app));
}

TEST_F(TrackFixture, FingerprintCoversOnlyTheBytesBeforeTheBlock) {
    const std::int32_t offset = 2000;
    Bytes file = makeTrack(offset, offset + Block);
    writeFile(track, file);
    load(track);
    const std::string before = app.trackFingerprint;

    file[offset] ^= 0xff;
    file.back() ^= 0xff;
    writeFile(track, file);
    load(track);
    EXPECT_EQ(app.trackFingerprint, before);

    file[0] ^= 0xff;
    writeFile(track, file);
    load(track);
    EXPECT_NE(app.trackFingerprint, before);
}

TEST_F(TrackFixture, UnloadableTracksLeaveThePreviousLoadAndRefuseEveryWrite) {
    const std::int32_t offset = 400;
    const Bytes good = makeTrack(offset, offset + Block);
    writeFile(track, good);
    writeFile(ghost, makeGhost(fingerprintOf(good, offset), "\r\n", makeBlock(Block, 1)));
    load(track);
    ASSERT_TRUE(ghostMatches(app));
    const Bytes imageBefore = image(0, good.size());
    const std::string fingerprintBefore = app.trackFingerprint;

    struct Case {
        const char* name;
        bool create;
        Bytes file;
        const char* problem;
        bool folder = false;
    };
    const Case cases[] = {
        {"missing", false, {}, "not found"},
        {"a folder", false, {}, "not a regular file", true},
        {"shorter than 8 bytes", true, Bytes(7, 1), "too short"},
        {"larger than the image", true, makeTrack(100, TrackImageCapacity + 1), "larger"},
        {"negative records offset", true, makeTrack(-5, 20000),
         "records offset -5 lies outside the 20000-byte file"},
        {"records offset past the end", true, makeTrack(4097, 4096),
         "records offset 4097 lies outside the 4096-byte file"},
        // Last: its track of no bytes stays until the next load that succeeds.
        {"empty", true, {}, "too short"},
    };
    for (const auto& c : cases) {
        const std::string other =
            dir.file(std::string("other-") + std::to_string(&c - cases) + ".trk");
        if (c.create) writeFile(other, c.file);
        if (c.folder) std::filesystem::create_directory(other);
        load(other);
        // An empty file is a track of no bytes, which the commands' guard turns away.
        EXPECT_EQ(app.trackSize,
                  c.create && c.file.empty() ? 0 : static_cast<std::int32_t>(good.size()))
            << c.name;
        EXPECT_EQ(app.recordsOffset, offset) << c.name;
        EXPECT_EQ(app.trackFingerprint, fingerprintBefore) << c.name;
        EXPECT_EQ(app.ghostFingerprint, "") << c.name;
        EXPECT_EQ(image(0, good.size()), imageBefore) << c.name;
        EXPECT_NE(describe(app.loadProblem).find(c.problem), std::string::npos)
            << c.name << ": " << describe(app.loadProblem);

        // The previous track's image must never be written under the new name.
        resetRecords(app);
        EXPECT_FALSE(app.lastWriteOk) << c.name;
        restoreGhost(app);
        EXPECT_FALSE(app.lastWriteOk) << c.name;
        EXPECT_EQ(fileExistsOnDisk(other), c.create || c.folder) << c.name;
        if (c.create) {
            EXPECT_EQ(readFile(other), c.file) << c.name;
        }
    }
}

// An empty fingerprint is that of a track that never loaded: a ghost beside it is found
// but matches nothing, whatever its first line.
TEST_F(TrackFixture, AGhostNeverMatchesATrackThatWasNeverLoaded) {
    writeFile(ghost, makeGhost("", "\r\n", makeBlock(Block, 1)));
    load(track);
    EXPECT_FALSE(trackLoaded(app));
    EXPECT_EQ(app.trackFingerprint, "");
    EXPECT_EQ(app.ghostFingerprint, "");
    EXPECT_TRUE(ghostFound(app));
    EXPECT_FALSE(ghostMatches(app));
}

TEST_F(TrackFixture, NothingIsWrittenBeforeALoadOrWithoutATrack) {
    EXPECT_EQ(app.trackSize, TrackImageCapacity);
    app.trackPath = track;
    app.ghostPath = ghost;
    resetRecords(app);
    EXPECT_FALSE(app.lastWriteOk);
    restoreGhost(app);
    EXPECT_FALSE(app.lastWriteOk);
    EXPECT_FALSE(fileExistsOnDisk(track));

    const Bytes file = makeTrack(500, 500 + Block);
    writeFile(track, file);
    load(track);
    app.ghostPath = NoneMarker;
    restoreGhost(app);
    EXPECT_FALSE(app.lastWriteOk) << "no ghost";
    app.trackPath = NoneMarker;
    resetRecords(app);
    EXPECT_FALSE(app.lastWriteOk) << "no track";
    EXPECT_EQ(readFile(track), file);
}

TEST_F(TrackFixture, RecordsOffsetZeroLoadsButRefusesToWrite) {
    const Bytes file = makeTrack(0, Block + 100);
    writeFile(track, file);
    writeFile(ghost, makeGhost(computeFingerprint(nullptr, 0), "\r\n", makeBlock(Block, 1)));
    load(track);
    EXPECT_EQ(app.recordsOffset, 0);
    EXPECT_EQ(app.trackFingerprint, "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_TRUE(ghostMatches(app));
    resetRecords(app);
    EXPECT_FALSE(app.lastWriteOk);
    restoreGhost(app);
    EXPECT_FALSE(app.lastWriteOk);
    EXPECT_EQ(readFile(track), file);
}

TEST_F(TrackFixture, ReadOnlyTrackIsNeverWritten) {
    const Bytes file = makeTrack(700, 700 + Block + 5);
    writeFile(track, file);
    load(track);
    makeReadOnly(track);
    resetRecords(app);
    EXPECT_FALSE(app.lastWriteOk);
    makeWritable(track);
    EXPECT_EQ(readFile(track), file);
    EXPECT_EQ(app.lastWriteProblem.cause, TrackCause::ReadOnly);
    EXPECT_EQ(temporaryFilesIn(dir.path.string()), std::vector<std::string>{});
}

TEST(RecordWords, AreReadLittleEndian) {
    Bytes block(14);
    for (int i = 0; i < 7; ++i)
        setWord(block, 2 * i, static_cast<std::uint16_t>(0x1770 + i * 0x0101));
    const auto words = recordWordsAt(block.data());
    for (int i = 0; i < 7; ++i) EXPECT_EQ(words[i], 0x1770 + i * 0x0101);
}

}  // namespace
