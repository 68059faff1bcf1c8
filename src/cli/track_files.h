#pragma once

// The files tarvik-cli works on besides the one track: the tracks a folder holds, the
// copies that --backup keeps, the ghost beside a track, and whole files read for a report
// or a copy. Each folder is listed once per call, however many of its tracks the call does.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cli/arguments.h"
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
    TrackOperand() = default;
    TrackOperand(std::string path, Reason reason = Reason::None, std::string problem = "",
                 bool viaFolder = false, std::string shown = "", std::string advice = "")
        : path(std::move(path)),
          reason(reason),
          problem(std::move(problem)),
          viaFolder(viaFolder),
          shown(std::move(shown)),
          advice(std::move(advice)) {}

    std::string path;
    Reason reason = Reason::None;
    std::string problem;     // the reason in words, with its details
    bool viaFolder = false;  // found in a folder operand rather than named
    std::string shown;       // its name in a table: within the folder when that is all
    std::string advice;      // what to do, where the reason's own advice does not fit
};

struct TrackList {
    std::vector<TrackOperand> tracks;
    bool folderGiven = false;
    bool listGiven = false;  // --files-from
};

// The tracks the request names: its operands, then the names of its --files-from list.
// A folder stands for the .trk files in it, sorted by name without regard to case; with
// -r also for those in every folder below it, in the order of their paths (each folder's
// names in that order, a folder's tracks where its name puts it), each folder walked once
// however many links lead to it. A name ending in .trk is a track whatever it is, so that
// a folder given as a track is refused as one.
TrackList tracksOf(const Request& request, Folders& folders);

// The names of a list of tracks: one a line (a CR before the line end and a UTF-8 byte
// order mark at the start go), or with `nullSeparated` each ended by a NUL byte. Empty
// names are passed over.
std::vector<std::string> namesOfList(const std::string& bytes, bool nullSeparated);

// For a name that is not there, the file it likely means, in words that follow its
// failure ("; Linux tells capitals apart: did you mean Tracks/Hill.trk?"): on Linux a
// name that differs from one there only in capitals, or a Windows path such as the
// window's settings keep (c:\games\generally\tracks\hill.trk), found in the Wine prefix.
// Empty when there is none, and on Windows.
std::string missingTrackHint(const std::string& path);

// The whole file at `path` (os::readWholeFile), if it holds at most `limit` bytes;
// otherwise false, why in words, as tarvik-cli reports it, and, when given `advice`, what
// the player can do about that cause.
bool readOrSayWhy(const std::string& path, std::int64_t limit, std::vector<std::uint8_t>& bytes,
                  std::string& why, std::string* advice = nullptr);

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
