#pragma once

// What a track's bytes hold in their records block, in the words tarvik-cli's info shows
// (reset, reset+ghost, holds records, no full block): for bytes that are not loaded, such
// as a version kept in the store.

#include <array>
#include <cstddef>
#include <cstdint>

#include "track/track_image.h"

enum class RecordsHeld { Reset, ResetKeepingGhostWords, Records, NoFullBlock };

// The first two record words of a ghost block, which a reset with that ghost keeps.
using GhostWords = std::array<std::uint16_t, 2>;

// `ghostWords`: those of the ghost file there now; null without one. Bytes too short for a
// track, or whose records offset leaves no full block, hold no full block.
RecordsHeld recordsHeld(const std::uint8_t* bytes, std::size_t size, const GhostWords* ghostWords);

// "reset", "reset+ghost", "holds records", "no full block".
const char* recordsWords(RecordsHeld held);
