#pragma once

// The files tarvik-cli works on besides the one track: the tracks a folder holds, the
// copies that --backup keeps, the ghost beside a track, and whole files read for a report
// or a copy. Each folder is listed once per call, however many of its tracks the call does.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cli/reasons.h"
#include "os/file_access.h"

namespace cli {

// The names of the folders that one call works in, each folder listed when it is first
// needed and kept for the rest of the call.
class Folders {
public:
    // The highest number of the track's copies TRACK.N.bak, 0 when it has none. Called
    // under the track's lock: a listing that another run has made stale for this track
    // meanwhile (a copy made or removed) is taken again.
    os::FileProblem highestCopy(const std::string& track, std::uint32_t& number);
    // The numbers of the track's copies up to `highest`, newest first, as highestCopy last
    // found them.
    std::vector<std::uint32_t> copiesOf(const std::string& track, std::uint32_t highest);
    void copyMade(const std::string& track, std::uint32_t number);
    void copyRemoved(const std::string& track, std::uint32_t number);

    // The track's ghost file: the track's path with .flg for its last four characters, or,
    // where names are told apart by case and nothing has that name, a file beside it whose
    // name differs only in the case of that extension (as Windows finds it).
    std::string ghostPathOf(const std::string& track);

    struct Listing {
        os::FileProblem problem = os::FileProblem::None;
        std::vector<os::FolderEntry> entries;
        // The copy numbers by the name of their track, in rising order; the name in lower
        // case where names ignore case.
        std::map<std::string, std::vector<std::uint32_t>> copies;
        // Names ending in .flg in any case, by the name with ".flg" in lower case.
        std::map<std::string, std::string> ghosts;
    };
    // The names in a folder, given as a path's folder part ("" for the current folder,
    // "tracks/"), listed on the first call; with `again`, listed anew.
    const Listing& listing(const std::string& folderPart, bool again = false);

private:
    std::map<std::string, Listing> listings_;
};

// One track to work on, or an operand that gave none (an empty folder), with why.
struct TrackOperand {
    std::string path;
    Reason reason = Reason::None;
    std::string problem;     // the reason in words, with its details
    bool viaFolder = false;  // found in a folder operand rather than named
    std::string shown;       // its name in a table: within the folder when that is all
};

struct TrackList {
    std::vector<TrackOperand> tracks;
    bool folderGiven = false;
};

// The tracks the operands name: a folder stands for the .trk files in it, sorted by name
// without regard to case; an operand whose name ends in .trk is a track whatever it is,
// so that a folder given as a track is refused as one.
TrackList tracksOf(const std::vector<std::string>& operands, Folders& folders);

// The whole file at `path` (os::readWholeFile), if it holds at most `limit` bytes;
// otherwise false, and why in words, as tarvik-cli reports it.
bool readOrSayWhy(const std::string& path, std::int64_t limit, std::vector<std::uint8_t>& bytes,
                  std::string& why);

// The copies --backup makes of a track: TRACK.1.bak, TRACK.2.bak... beside it.
std::string copyName(const std::string& track, std::uint32_t number);

// The copy --backup would make next: one above the track's highest copy. `reason` and
// `why` tell what stops it; none when it can be made.
struct CopyPlan {
    std::uint32_t number = 0;
    std::string name;
    Reason reason = Reason::None;
    std::string why;
};
CopyPlan planCopy(Folders& folders, const std::string& track);

// Keeps `bytes` as the planned copy of the track, never over an existing file; a number
// that another program took meanwhile passes to the next. `made` is the copy made.
os::WriteResult keepCopy(Folders& folders, const std::string& track, const CopyPlan& plan,
                         const std::vector<std::uint8_t>& bytes, CopyPlan& made,
                         const os::FileSystem& files = os::systemFiles());

}  // namespace cli
