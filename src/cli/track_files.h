#pragma once

// The files tarvik-cli works on besides the one track: the tracks a folder holds, the
// copies that --backup keeps, and whole files read for a report or a copy.

#include <cstdint>
#include <string>
#include <vector>

#include "os/file_access.h"

namespace cli {

// One track to work on, or an operand that gave none (an empty folder), with why.
struct TrackOperand {
    std::string path;
    std::string problem;
};

struct TrackList {
    std::vector<TrackOperand> tracks;
    bool folderGiven = false;
};

// The tracks the operands name: a folder stands for the .trk files in it, sorted by name
// without regard to case; an operand whose name ends in .trk is a track whatever it is,
// so that a folder given as a track is refused as one.
TrackList tracksOf(const std::vector<std::string>& operands);

// The whole file at `path`, if it holds at most `limit` bytes; otherwise false, and why
// in words, as tarvik-cli reports it.
bool readWholeFile(const std::string& path, std::int64_t limit, std::vector<std::uint8_t>& bytes,
                   std::string& why);

// The copies --backup makes of a track: TRACK.1.bak, TRACK.2.bak... beside it.
std::string copyName(const std::string& track, std::uint32_t number);

// The numbers of the track's copies, in rising order.
os::FileProblem findCopies(const std::string& track, std::vector<std::uint32_t>& numbers);

// The copy --backup would make next: one above the track's highest copy. `why` tells
// what stops it, in the words of a refusal, and is empty when it can be made.
struct CopyPlan {
    std::uint32_t number = 0;
    std::string name;
    std::string why;
};
CopyPlan planCopy(const std::string& track);

// Keeps `bytes` as the planned copy of the track, never over an existing file; a number
// that another program took meanwhile passes to the next. `made` is the copy's name.
os::WriteResult keepCopy(const std::string& track, const CopyPlan& plan,
                         const std::vector<std::uint8_t>& bytes, std::string& made);

}  // namespace cli
