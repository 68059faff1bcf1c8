#pragma once

// What tarvik-cli reports of a loaded track and its ghost file beyond what the core keeps:
// the record words the file stores, and why a ghost file counts as none.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "track/ghost_file.h"
#include "track/track_image.h"

namespace cli {

enum class GhostState { Matches, OtherTrack, None, Damaged };
enum class RecordsState { Reset, ResetKeepingGhostWords, HoldsRecords, NoFullBlock };

struct GhostFacts {
    Text path;
    Text file;     // what was read for the path when not the path itself (VirtualStore)
    Text fileWhy;  // and why
    GhostState state = GhostState::None;
    Text why;                    // for None and Damaged
    bool absent = false;         // nothing is there at all
    std::int64_t fileSize = -1;  // -1 when the file did not open
    bool firstLineKnown = false;
    Text firstLine;
    std::int64_t blockSize = -1;  // the file less its header; -1 when shorter
};

struct TrackFacts {
    Text track;
    Text file;     // what was read for the track when not the track itself (VirtualStore)
    Text fileWhy;  // and why
    std::int32_t size = 0;
    std::int32_t recordsOffset = 0;
    bool holdsBlock = false;  // the file reaches the end of its records block
    std::array<std::uint16_t, RecordWordCount> records{};
    RecordsState recordsState = RecordsState::NoFullBlock;
    std::vector<int> resetWords;  // the word numbers, 1 to 7, that hold the reset lap time
    Text fingerprint;
    GhostFacts ghost;
};

// The ghost file at `path` as the load of the track in `app` read it.
GhostFacts ghostFactsOf(const Text& path, const GhostReading& reading, const AppState& app);

// The facts of the track that `app` loaded; `fileBytes` are the track file's own bytes,
// whose record words the load has already prepared in the image.
TrackFacts describeTrack(const AppState& app, const std::vector<std::uint8_t>& fileBytes,
                         const GhostFacts& ghost);

// The record words that the file bytes store, when they reach the end of the block.
bool storedRecords(const AppState& app, const std::vector<std::uint8_t>& fileBytes,
                   std::array<std::uint16_t, RecordWordCount>& words);

// The record words that a track's bytes store, read from the bytes alone (their records
// offset at bytes 4 to 7): false for bytes that do not reach the end of a records block at
// an offset above 0, which info shows as none.
bool recordsIn(const std::vector<std::uint8_t>& bytes,
               std::array<std::uint16_t, RecordWordCount>& words);

}  // namespace cli
