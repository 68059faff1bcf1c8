#include <gtest/gtest.h>

#include "fixtures.h"
#include "os/file_access.h"
#include "track/fingerprint.h"
#include "track/track_image.h"

namespace {

struct FaultGuard {
    ~FaultGuard() { os::injectWriteFault(0); }
};

struct WriteCase {
    const char* name;
    bool withGhost;
    void (*write)(AppState&);
};

// Every step of a whole write is made to fail in turn: the file is then either exactly
// as before or exactly the new bytes, never anything in between, and no temporary
// file is left behind.
TEST(SafeWrite, AFailureAtAnyStepLeavesTheTrackAsItWas) {
    const WriteCase cases[] = {
        {"reset without ghost", false, resetRecords},
        {"reset with ghost", true, resetRecords},
        {"restore ghost", true, restoreGhost},
    };
    FaultGuard guard;
    for (const auto& c : cases) {
        for (bool inUse : {false, true}) {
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

            os::injectWriteFault(0);
            c.write(app);
            ASSERT_TRUE(app.lastWriteOk) << c.name;
            const Bytes expected = readFile(track);
            const int steps = os::stepsOfLastWrite();
            ASSERT_GT(steps, 2) << c.name;

            for (int failAt = 1; failAt <= steps; ++failAt) {
                writeFile(track, original);
                os::injectWriteFault(failAt, inUse);
                c.write(app);
                const Bytes now = readFile(track);
                const std::string where = std::string(c.name) + (inUse ? ", held" : "") +
                                          ", step " + std::to_string(failAt);
                EXPECT_EQ(now, app.lastWriteOk ? expected : original) << where;
                if (!inUse) {
                    EXPECT_FALSE(app.lastWriteOk) << where;
                }
                EXPECT_FALSE(fileExistsOnDisk(os::temporaryPathFor(track))) << where;

                os::injectWriteFault(0);
                c.write(app);
                EXPECT_TRUE(app.lastWriteOk) << where << ", then without the fault";
                EXPECT_EQ(readFile(track), expected) << where << ", then without the fault";
            }
        }
    }
}

TEST(SafeWrite, ATrackThatCannotBeReplacedIsRewrittenInPlace) {
    FaultGuard guard;
    ScratchDir dir;
    const std::string path = dir.file("held.trk");
    writeFile(path, Bytes(50000, 0xAA));
    const Bytes shorter(1234, 0x55);
    // The first replace fails as it does while the game holds the file open.
    os::injectWriteFault(4, true);
    ASSERT_TRUE(os::writeFileSafely(path, shorter.data(), shorter.size()));
    EXPECT_GT(os::stepsOfLastWrite(), 4) << "the write went on after the refused replace";
    EXPECT_EQ(readFile(path), shorter);
    EXPECT_FALSE(fileExistsOnDisk(os::temporaryPathFor(path)));
}

TEST(SafeWrite, AMissingFolderFailsCleanly) {
    ScratchDir dir;
    const std::string path = dir.file("no-such-folder/x.trk");
    const Bytes bytes(10, 1);
    EXPECT_FALSE(os::writeFileSafely(path, bytes.data(), bytes.size()));
    EXPECT_FALSE(fileExistsOnDisk(path));
}

}  // namespace
