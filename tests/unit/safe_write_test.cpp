#include <gtest/gtest.h>

#include "fixtures.h"
#include "os/file_access.h"
#include "track/fingerprint.h"
#include "track/track_image.h"

namespace {

struct FaultGuard {
    ~FaultGuard() { os::injectWriteFaults({}); }
};

struct WriteCase {
    const char* name;
    bool withGhost;
    void (*write)(AppState&);
};

const WriteCase writeCases[] = {
    {"reset without ghost", false, resetRecords},
    {"reset with ghost", true, resetRecords},
    {"restore ghost", true, restoreGhost},
};

struct Mode {
    const char* name;
    bool failAsInUse;  // the failing step reports a file held by another program
    bool targetHeld;   // the track cannot be replaced, so it is rewritten in place
};

// Every step of a whole write is made to fail in turn, on the replacing path and on
// the in-place path: the track is then either exactly as before or exactly the new
// bytes, never anything in between; no temporary file is left behind; and the next
// write without the fault succeeds.
TEST(SafeWrite, AFailureAtAnyStepLeavesTheTrackAsItWas) {
    const Mode modes[] = {
        {"replacing", false, false},
        {"replacing, the failing step finds the file held", true, false},
        {"in place", false, true},
        {"in place, the failing step finds the file held", true, true},
    };
    FaultGuard guard;
    for (const auto& c : writeCases) {
        for (const auto& mode : modes) {
            ScratchDir dir;
            const std::string track = dir.file("t.trk");
            const std::int32_t offset = 256;
            const Bytes original = makeTrack(offset, offset + RecordsBlockSize + 99);
            writeFile(track, original);
            if (c.withGhost)
                writeFile(dir.file("t.flg"),
                          makeGhost(computeFingerprint(original.data(), offset), "\r\n",
                                    makeBlock(RecordsBlockSize + 3, 5000)));
            AppState app;
            app.trackPath = track;
            app.ghostPath = deriveGhostPath(track);
            loadTrack(app);

            os::injectWriteFaults({0, false, mode.targetHeld});
            c.write(app);
            ASSERT_TRUE(app.lastWriteOk) << c.name << ", " << mode.name;
            const Bytes expected = readFile(track);
            ASSERT_NE(expected, original);
            const int steps = os::stepsOfLastWrite();
            ASSERT_GE(steps, mode.targetHeld ? 10 : 4) << c.name << ", " << mode.name;

            for (int failAt = 1; failAt <= steps; ++failAt) {
                const std::string where = std::string(c.name) + ", " + mode.name + ", step " +
                                          std::to_string(failAt) + " of " + std::to_string(steps);
                writeFile(track, original);
                os::injectWriteFaults({failAt, mode.failAsInUse, mode.targetHeld});
                c.write(app);
                EXPECT_EQ(readFile(track), app.lastWriteOk ? expected : original) << where;
                if (!mode.failAsInUse) {
                    EXPECT_FALSE(app.lastWriteOk) << where;
                }
                EXPECT_FALSE(fileExistsOnDisk(os::temporaryPathFor(track))) << where;

                os::injectWriteFaults({0, false, mode.targetHeld});
                c.write(app);
                EXPECT_TRUE(app.lastWriteOk) << where << ", then without the fault";
                EXPECT_EQ(readFile(track), expected) << where << ", then without the fault";
            }
        }
    }
}

TEST(SafeWrite, AHeldTrackIsRewrittenInPlaceToItsNewLength) {
    FaultGuard guard;
    ScratchDir dir;
    const std::string path = dir.file("held.trk");
    for (std::size_t length : {std::size_t{50000}, std::size_t{10}}) {
        writeFile(path, Bytes(length, 0xAA));
        const Bytes replacement(1234, 0x55);
        os::injectWriteFaults({0, false, true});
        ASSERT_TRUE(os::writeFileSafely(path, replacement.data(), replacement.size()));
        EXPECT_EQ(readFile(path), replacement) << "was " << length << " bytes";
        EXPECT_FALSE(fileExistsOnDisk(os::temporaryPathFor(path)));
    }
}

TEST(SafeWrite, AMissingFolderFailsCleanly) {
    ScratchDir dir;
    const std::string path = dir.file("no-such-folder/x.trk");
    const Bytes bytes(10, 1);
    EXPECT_FALSE(os::writeFileSafely(path, bytes.data(), bytes.size()));
    EXPECT_FALSE(fileExistsOnDisk(path));
}

}  // namespace
