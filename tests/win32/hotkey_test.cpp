// A press of F5 whose write found the track held is tried again for a while, and only for
// that while; one that finds the track changed since the load writes the track as it now
// is in the same pass.

#include "game/hotkey.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "../unit/fixtures.h"
#include "track/track_image.h"

namespace {

TEST(HotkeyRetry, APressIsTriedAgainOnlyWithinItsTime) {
    struct Case {
        const char* name;
        std::int64_t leftMs;  // of the press's time, when the pass comes
        bool edited;          // another program saved the track after the load
        bool written;
    };
    const Case cases[] = {
        {"time left", 5000, false, true},
        {"time run out while a message box held the loop", -1, false, false},
        {"the track changed since the load", 5000, true, true},
    };
    clearKeyStates();
    for (const auto& c : cases) {
        ScratchDir dir;
        const std::string track = dir.file("monza.trk");
        Bytes original = makeTrack(300, 300 + RecordsBlockSize + 700);
        writeFile(track, original);
        AppState app;
        app.trackPath = track;
        app.ghostPath = deriveGhostPath(track);
        loadTrack(app);
        ASSERT_EQ(app.loadedTrackPath, track) << c.name;
        if (c.edited) {
            original[100] ^= 0xFF;
            writeFile(track, original);
        }
        HotkeyState hotkey;
        hotkey.retryUntilMs = static_cast<std::uint64_t>(GetTickCount64() + c.leftMs);

        EXPECT_EQ(pollHotkey(app, hotkey), c.written) << c.name;
        EXPECT_EQ(hotkey.retryUntilMs, 0u) << c.name << ": nothing more to try";
        Bytes expected = original;
        if (c.written) {
            Bytes block(RecordsBlockSize, 0);
            for (int word = 0; word < RecordWordCount; ++word)
                setWord(block, 2 * word, ResetLapTime);
            expected = slice(original, 0, 300);
            expected.insert(expected.end(), block.begin(), block.end());
        }
        EXPECT_EQ(readFile(track), expected) << c.name;
    }
}

}  // namespace
