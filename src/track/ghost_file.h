#pragma once

#include <cstddef>
#include <cstdint>

#include "app/app_state.h"
#include "os/file_access.h"

// The fingerprint line (32 hex digits) and its CR LF.
constexpr std::int32_t GhostHeaderSize = 34;

// One line from `data`, starting at `position`, which is moved past the line end.
// A line ends at CR, LF, NUL or the end of the data; a CR takes one LF after it along.
Text readLine(const std::uint8_t* data, std::size_t size, std::size_t& position);

// Why a ghost file of `length` bytes cannot give a block to a track whose records block
// starts at `recordsOffset`; empty when its length allows one.
Text ghostLengthProblem(std::int64_t length, std::int32_t recordsOffset);

// Why a ghost file whose first line and line end take `blockStart` bytes does not hold
// all of its block; empty when it does.
Text ghostLineProblem(std::size_t blockStart);

// What a read of a ghost file found, whether or not the file can serve: what a report of
// the ghost shows beside the state.
struct GhostReading {
    bool opened = false;
    os::FileProblem openProblem = os::FileProblem::None;  // why it did not open
    std::int64_t fileSize = -1;                           // -1 when not known
    bool firstLineKnown = false;  // false when what is read of a long file holds no line end
    Text firstLine;
    Text damage;  // why a file that opened cannot serve; empty when it serves
};

// Reads the ghost file at ghostPath into the image at recordsOffset, and sets
// ghostSize and ghostFingerprint. A file that cannot be opened, or whose block is
// damaged (shorter than the header, too long for the image, or not all there after
// the first line), counts as no ghost: ghostPath becomes NoneMarker and the image
// is not touched. `file` is what is read for ghostPath: the game's own file there
// (os::gameFile). `reading`, when given, receives what the read found.
void readGhost(AppState& app, const Text& file, GhostReading* reading = nullptr);

bool ghostFound(const AppState& app);
bool ghostMatches(const AppState& app);
