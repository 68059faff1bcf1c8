// How track writes behave against the sharing rules of Windows: the game or a virus
// scanner may hold the track open while the player presses F5.

#include <gtest/gtest.h>
#include <windows.h>

#include "../unit/fixtures.h"
#include "os/file_access.h"
#include "track/track_image.h"

namespace {

struct Handle {
    HANDLE h;
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

struct HeldTrack : ::testing::Test {
    ScratchDir dir;
    std::string track = dir.file("held.trk");
    Bytes original = makeTrack(300, 300 + RecordsBlockSize + 700);
    AppState app;

    void SetUp() override {
        writeFile(track, original);
        app.trackPath = track;
        app.ghostPath = deriveGhostPath(track);
        loadTrack(app);
        ASSERT_EQ(app.loadedTrackPath, track);
    }
    Bytes expectedReset() const {
        Bytes bytes = slice(original, 0, 300);
        Bytes block(RecordsBlockSize, 0);
        for (int word = 0; word < 7; ++word) setWord(block, 2 * word, ResetLapTime);
        bytes.insert(bytes.end(), block.begin(), block.end());
        return bytes;
    }
};

TEST_F(HeldTrack, OpenWithReadAndWriteSharingIsRewrittenInPlace) {
    Bytes seen;
    {
        Handle reader{CreateFileA(track.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr)};
        ASSERT_NE(reader.h, INVALID_HANDLE_VALUE);
        resetRecords(app);
        EXPECT_TRUE(app.lastWriteOk);
    }
    EXPECT_EQ(readFile(track), expectedReset());
    EXPECT_FALSE(fileExistsOnDisk(os::temporaryPathFor(track)));
}

TEST_F(HeldTrack, OpenWithoutWriteSharingIsLeftAsItWas) {
    for (DWORD sharing : {DWORD{FILE_SHARE_READ}, DWORD{0}}) {
        {
            Handle holder{CreateFileA(track.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                                      0, nullptr)};
            ASSERT_NE(holder.h, INVALID_HANDLE_VALUE);
            resetRecords(app);
            EXPECT_FALSE(app.lastWriteOk) << "sharing " << sharing;
        }
        EXPECT_EQ(readFile(track), original) << "sharing " << sharing;
        EXPECT_FALSE(fileExistsOnDisk(os::temporaryPathFor(track))) << "sharing " << sharing;
    }
    resetRecords(app);
    EXPECT_TRUE(app.lastWriteOk) << "once the file is let go";
    EXPECT_EQ(readFile(track), expectedReset());
}

TEST_F(HeldTrack, ReadOnlyAttributeIsRespected) {
    ASSERT_TRUE(SetFileAttributesA(track.c_str(), FILE_ATTRIBUTE_READONLY));
    resetRecords(app);
    EXPECT_FALSE(app.lastWriteOk);
    SetFileAttributesA(track.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(readFile(track), original);
}

TEST_F(HeldTrack, TrackOpenForWritingElsewhereCannotBeLoaded) {
    Handle writer{CreateFileA(track.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr)};
    ASSERT_NE(writer.h, INVALID_HANDLE_VALUE);
    loadTrack(app);
    EXPECT_TRUE(app.loadedTrackPath.empty()) << "our read open denies writers, so it must fail";
}

}  // namespace
