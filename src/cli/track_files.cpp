#include "cli/track_files.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>

#include "app/text_case.h"
#include "os/console.h"
#include "os/folder_tree.h"
#include "os/path_parts.h"
#include "track/track_image.h"

namespace cli {
namespace {

#ifdef _WIN32
constexpr bool OnWindows = true;
#else
constexpr bool OnWindows = false;
#endif
constexpr char Separator = OnWindows ? '\\' : '/';
// Windows matches names without regard to case, so the copies of "Monza.trk" are those of
// "monza.trk" too.
constexpr bool NamesIgnoreCase = OnWindows;

constexpr std::uint32_t MostCopies = 999999999;  // nine digits at most
constexpr int CopyAttempts = 100;                // another writer may take a number first

std::string foldedText(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), asciiLower);
    return text;
}

bool sameText(const std::string& a, const std::string& b, bool ignoreCase) {
    return ignoreCase ? sameIgnoringAsciiCase(a, b) : a == b;
}

bool endsWith(const std::string& text, const std::string& end, bool ignoreCase) {
    return text.size() >= end.size() &&
           sameText(text.substr(text.size() - end.size()), end, ignoreCase);
}

// Track files come from a Windows game: ".TRK" is as much a track as ".trk".
bool namesTrack(const std::string& path) { return endsWith(path, ".trk", true); }

// Where a folder part of a path may end: "tracks/", and on Windows "tracks\" and "C:",
// the current folder of a drive. A backslash is part of a name elsewhere.
const char* const FolderEnds = OnWindows ? "/\\:" : "/";

bool endsFolder(char c) { return c != '\0' && std::strchr(FolderEnds, c) != nullptr; }

std::size_t fileNameStart(const std::string& path) { return os::fileNameStart(path, FolderEnds); }

std::string inFolder(const std::string& folder, const std::string& name) {
    if (folder.empty() || endsFolder(folder.back())) return folder + name;
    // Keep to the separator the operand was written with.
    const bool slashes =
        folder.find('/') != std::string::npos && folder.find('\\') == std::string::npos;
    return folder + (slashes ? '/' : Separator) + name;
}

bool beforeByName(const std::string& a, const std::string& b) {
    const auto lessFolded = [](char x, char y) {
        return static_cast<unsigned char>(asciiLower(x)) <
               static_cast<unsigned char>(asciiLower(y));
    };
    if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), lessFolded))
        return true;
    if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), lessFolded))
        return false;
    return a < b;
}

// The name of the track and the number of a copy's name "<track's name>.N.bak".
bool splitCopyName(const std::string& name, std::string& trackName, std::uint32_t& number) {
    const std::string suffix = ".bak";
    if (!endsWith(name, suffix, NamesIgnoreCase)) return false;
    const std::size_t end = name.size() - suffix.size();
    std::size_t start = end;
    while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
    if (start == end || end - start > 9 || name[start] == '0') return false;
    if (start < 2 || name[start - 1] != '.') return false;
    number = 0;
    for (std::size_t i = start; i < end; ++i)
        number = number * 10 + static_cast<std::uint32_t>(name[i] - '0');
    trackName = name.substr(0, start - 1);
    return true;
}

std::string copyKey(const std::string& trackName) {
    return NamesIgnoreCase ? foldedText(trackName) : trackName;
}

// One folder operand's walk: the tracks found, and the folders walked, known by what they
// are rather than by the path that reached them, so that a link back up is not followed.
struct Walk {
    Folders& folders;
    TrackList& list;
    bool recursive;
    bool alone;  // the only operand: a table shows its tracks by their paths within it
    std::set<os::FileId> seen;
};

// A name of a folder's listing, as a track or (with -r) a folder within it.
struct Found {
    const os::FolderEntry* entry;
    bool folder;
};

// Adds the tracks of `folder` and, with -r, of the folders below it. `within` is the
// folder's path within the operand ("" for the operand itself).
void walkFolder(Walk& walk, const std::string& folder, const std::string& within) {
    const Folders::Listing& listing = walk.folders.listing(inFolder(folder, ""));
    if (listing.problem != os::FileProblem::None) {
        const std::string why =
            "the folder cannot be read: " + describeReadProblem(listing.problem);
        walk.list.tracks.push_back({folder, Reason::FolderUnreadable, why, false, folder});
        return;
    }
    std::vector<Found> found;
    for (const os::FolderEntry& entry : listing.entries)
        if (namesTrack(entry.name)) found.push_back({&entry, false});
    std::vector<os::FolderEntry> subfolders;
    const os::FileProblem below = walk.recursive
                                      ? os::listSubfolders(inFolder(folder, ""), subfolders)
                                      : os::FileProblem::None;
    if (below != os::FileProblem::None) {
        const std::string why = "its folders cannot be read: " + describeReadProblem(below);
        walk.list.tracks.push_back({folder, Reason::FolderUnreadable, why, false, folder});
    }
    for (const os::FolderEntry& entry : subfolders)
        // A folder called x.trk is a track, and is refused as one.
        if (!namesTrack(entry.name)) found.push_back({&entry, true});
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return beforeByName(a.entry->name, b.entry->name);
    });
    for (const Found& item : found) {
        const std::string path = inFolder(folder, item.entry->name);
        const std::string shown = walk.alone ? within + item.entry->name : path;
        if (!item.folder) {
            if (item.entry->exact)
                walk.list.tracks.push_back({path, Reason::None, "", true, shown});
            else
                walk.list.tracks.push_back({path, Reason::NotInCodePage,
                                            "its name cannot be spelled in the system code page",
                                            true, shown});
            continue;
        }
        if (!item.entry->exact) {
            walk.list.tracks.push_back(
                {path, Reason::NotInCodePage,
                 "the folder's name cannot be spelled in the system code page", false, shown,
                 "rename the folder with letters of the system's code page"});
            continue;
        }
        os::FileFacts facts;
        const os::FileProblem problem = os::systemFiles().inspect(path, facts);
        if (problem != os::FileProblem::None) {
            walk.list.tracks.push_back(
                {path, Reason::FolderUnreadable,
                 "the folder cannot be read: " + describeReadProblem(problem), false, shown});
        } else if (walk.seen.insert(facts.id).second) {
            walkFolder(walk, path, inFolder(shown, ""));
        }
    }
}

// A folder operand: its tracks, or why it gives none.
void addFolder(Folders& folders, const std::string& folder, bool recursive, bool alone,
               TrackList& list) {
    Walk walk{folders, list, recursive, alone, {}};
    os::FileFacts facts;
    if (os::systemFiles().inspect(folder, facts) == os::FileProblem::None)
        walk.seen.insert(facts.id);
    const std::size_t before = list.tracks.size();
    walkFolder(walk, folder, "");
    if (list.tracks.size() > before) return;
    if (recursive) {
        list.tracks.push_back({folder, Reason::NoTracksInFolder,
                               "no .trk files in the folder or the folders below it", false,
                               folder});
        return;
    }
    std::vector<os::FolderEntry> subfolders;
    os::listSubfolders(inFolder(folder, ""), subfolders);
    if (subfolders.empty())
        list.tracks.push_back(
            {folder, Reason::NoTracksInFolder, "no .trk files in the folder", false, folder});
    else
        list.tracks.push_back({folder, Reason::OnlyFolders,
                               "no .trk files in the folder, only folders", false, folder});
}

bool startsWindowsDrive(const std::string& path) {
    return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
           path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

// A name with A-Z and the Latin-1 capitals in UTF-8 lowered, as Windows matches names.
std::string foldedName(const std::string& name) {
    std::string folded = foldedText(name);
    for (std::size_t i = 0; i + 1 < folded.size(); ++i) {
        const auto next = static_cast<unsigned char>(folded[i + 1]);
        if (static_cast<unsigned char>(folded[i]) == 0xc3 && next >= 0x80 && next <= 0x9e &&
            next != 0x97)
            folded[i + 1] = static_cast<char>(next + 0x20);
    }
    return folded;
}

// The path that `parts` lead to from `start`, each part matched without regard to case
// where no name is exactly that; empty when a part matches nothing.
std::string foundIgnoringCase(std::string path, const std::vector<std::string>& parts) {
    for (const std::string& part : parts) {
        const std::string exact = path.empty() ? part : inFolder(path, part);
        if (part == ".." || os::nameTaken(exact)) {
            path = exact;
            continue;
        }
        std::vector<os::FolderEntry> entries;
        if (os::listFolder(path.empty() ? "." : path, entries) != os::FileProblem::None) return "";
        const std::string wanted = foldedName(part);
        const os::FolderEntry* best = nullptr;
        for (const os::FolderEntry& entry : entries)
            if (foldedName(entry.name) == wanted &&
                (best == nullptr || beforeByName(entry.name, best->name)))
                best = &entry;
        if (best == nullptr) return "";
        path = path.empty() ? best->name : inFolder(path, best->name);
    }
    return path;
}

std::vector<std::string> partsOf(const std::string& path, const char* separators) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t end = std::min(path.find_first_of(separators, at), path.size());
        const std::string part = path.substr(at, end - at);
        if (!part.empty() && part != ".") parts.push_back(part);
        at = end + 1;
    }
    return parts;
}

std::string winePrefix() {
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix != nullptr && *prefix != '\0') return prefix;
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.wine";
}

}  // namespace

const Folders::Listing& Folders::listing(const std::string& folderPart, bool again) {
    const auto known = listings_.find(folderPart);
    if (known != listings_.end() && !again) return known->second;
    Listing& listing = listings_[folderPart];
    listing = Listing();
    listing.problem = os::listFolder(folderPart.empty() ? "." : folderPart, listing.entries);
    for (const os::FolderEntry& entry : listing.entries) {
        if (!entry.exact) continue;
        std::string trackName;
        std::uint32_t number = 0;
        if (splitCopyName(entry.name, trackName, number))
            listing.copies[copyKey(trackName)].push_back(number);
        if (entry.name.size() > 4 && endsWith(entry.name, ".flg", true)) {
            const std::string key = entry.name.substr(0, entry.name.size() - 4) + ".flg";
            const auto ghost = listing.ghosts.emplace(key, entry.name).first;
            ghost->second = std::min(ghost->second, entry.name);
        }
    }
    for (auto& [name, numbers] : listing.copies) std::sort(numbers.begin(), numbers.end());
    return listing;
}

os::FileProblem Folders::highestCopy(const std::string& track, std::uint32_t& number) {
    number = 0;
    const std::size_t nameStart = fileNameStart(track);
    const std::string trackName = track.substr(nameStart);
    if (trackName.empty()) return os::FileProblem::None;
    for (int look = 0; look < 2; ++look) {
        const Listing& listed = listing(track.substr(0, nameStart), look > 0);
        // A folder that is not there holds no copies (a VirtualStore copy not yet made).
        if (listed.problem == os::FileProblem::NotFound) return os::FileProblem::None;
        if (listed.problem != os::FileProblem::None) return listed.problem;
        const auto found = listed.copies.find(copyKey(trackName));
        number = found == listed.copies.end() ? 0 : found->second.back();
        // Another run may have made or removed a copy of this track after the folder was
        // listed and before this call took the track's lock: the listing holds for the
        // track while its highest copy is there and the next one is not.
        if ((number == 0 || os::nameTaken(copyName(track, number))) &&
            !os::nameTaken(copyName(track, number + 1)))
            break;
    }
    return os::FileProblem::None;
}

std::vector<std::uint32_t> Folders::copiesOf(const std::string& track, std::uint32_t highest) {
    const std::size_t nameStart = fileNameStart(track);
    const auto& numbers =
        listings_[track.substr(0, nameStart)].copies[copyKey(track.substr(nameStart))];
    std::vector<std::uint32_t> newestFirst;
    for (auto it = numbers.rbegin(); it != numbers.rend(); ++it)
        if (*it <= highest) newestFirst.push_back(*it);
    // The highest was seen under the track's lock, whatever the listing holds.
    if (highest > 0 && (newestFirst.empty() || newestFirst.front() != highest))
        newestFirst.insert(newestFirst.begin(), highest);
    return newestFirst;
}

void Folders::copyMade(const std::string& track, std::uint32_t number) {
    const std::size_t nameStart = fileNameStart(track);
    auto& numbers = listings_[track.substr(0, nameStart)].copies[copyKey(track.substr(nameStart))];
    numbers.insert(std::upper_bound(numbers.begin(), numbers.end(), number), number);
}

void Folders::copyRemoved(const std::string& track, std::uint32_t number) {
    const std::size_t nameStart = fileNameStart(track);
    auto& numbers = listings_[track.substr(0, nameStart)].copies[copyKey(track.substr(nameStart))];
    numbers.erase(std::remove(numbers.begin(), numbers.end(), number), numbers.end());
}

std::string Folders::ghostPathOf(const std::string& track) {
    const std::string exact = deriveGhostPath(track);
    if (NamesIgnoreCase || os::nameTaken(exact)) return exact;
    const std::size_t nameStart = fileNameStart(exact);
    const Listing& listed = listing(exact.substr(0, nameStart));
    const auto found = listed.ghosts.find(exact.substr(nameStart));
    return found == listed.ghosts.end() ? exact : exact.substr(0, nameStart) + found->second;
}

std::vector<std::string> namesOfList(const std::string& bytes, bool nullSeparated) {
    std::vector<std::string> names;
    std::size_t at = 0;
    if (!nullSeparated && bytes.rfind("\xef\xbb\xbf", 0) == 0) at = 3;
    const char end = nullSeparated ? '\0' : '\n';
    while (at < bytes.size()) {
        std::size_t stop = bytes.find(end, at);
        if (stop == std::string::npos) stop = bytes.size();
        std::size_t length = stop - at;
        if (!nullSeparated && length > 0 && bytes[stop - 1] == '\r') --length;
        if (length > 0) names.push_back(bytes.substr(at, length));
        at = stop + 1;
    }
    return names;
}

TrackList tracksOf(const Request& request, Folders& folders) {
    TrackList list;
    struct Named {
        std::string path;
        bool exact;
    };
    std::vector<Named> named;
    const std::vector<std::size_t>& misspelled = request.misspelled;
    for (std::size_t i = 0; i < request.operands.size(); ++i)
        named.push_back({request.operands[i],
                         std::find(misspelled.begin(), misspelled.end(), i) == misspelled.end()});
    std::string unreadList;
    if (!request.filesFrom.empty()) {
        list.listGiven = true;
        std::string bytes;
        if (request.filesFrom == "-") {
            if (!os::readStandardInput(bytes)) unreadList = "standard input cannot be read";
        } else {
            std::vector<std::uint8_t> read;
            const os::WholeRead whole = os::readWholeFile(request.filesFrom, read);
            if (!whole.opened)
                unreadList = describeReadProblem(whole.openProblem);
            else if (!whole.whole)
                unreadList = "the file cannot be read";
            bytes.assign(read.begin(), read.end());
        }
        if (unreadList.empty()) {
            for (const std::string& name : namesOfList(bytes, request.nullSeparated)) {
                bool exact = true;
                std::string path = os::nameFromList(name, exact);
                named.push_back({std::move(path), exact});
            }
        }
    }
    const bool alone = named.size() == 1 && unreadList.empty();
    for (const Named& operand : named) {
        if (!operand.exact) {
            list.tracks.push_back({operand.path, Reason::NotInCodePage,
                                   "its path cannot be spelled in the system code page", false,
                                   operand.path,
                                   "rename the track and its folders with letters of the "
                                   "system's code page"});
        } else if (!namesTrack(operand.path) && os::isFolder(operand.path)) {
            addFolder(folders, operand.path, request.recursive, alone, list);
            list.folderGiven = true;
        } else {
            list.tracks.push_back({operand.path, Reason::None, "", false, operand.path});
        }
    }
    if (!unreadList.empty())
        list.tracks.push_back({request.filesFrom, Reason::ListUnreadable,
                               "the list of tracks cannot be read: " + unreadList, false,
                               request.filesFrom});
    return list;
}

std::string missingTrackHint(const std::string& path) {
    if (OnWindows || os::nameTaken(path)) return "";
    if (startsWindowsDrive(path) || path.find('\\') != std::string::npos) {
        // Wine's drive letters are links in the prefix: c: to drive_c, z: to /.
        const bool drive = startsWindowsDrive(path);
        const std::string start =
            drive ? winePrefix() + "/dosdevices/" + foldedText(path.substr(0, 2)) : "";
        const std::string found =
            foundIgnoringCase(start, partsOf(path.substr(drive ? 3 : 0), "\\/"));
        os::FileFacts facts;
        if (!found.empty() && os::systemFiles().inspect(found, facts) == os::FileProblem::None &&
            facts.exists)
            return "; that is a Windows path: on Linux did you mean " + facts.target + "?";
        return "; that is a Windows path: give the track's path on Linux (under Wine in its "
               "prefix, such as " +
               winePrefix() + "/drive_c/...)";
    }
    const bool absolute = !path.empty() && path[0] == '/';
    const std::string found = foundIgnoringCase(absolute ? "/" : "", partsOf(path, "/"));
    if (found.empty() || found == path) return "";
    return "; Linux tells capitals apart: did you mean " + found + "?";
}

bool readOrSayWhy(const std::string& path, std::int64_t limit, std::vector<std::uint8_t>& bytes,
                  std::string& why, std::string* advice) {
    const os::WholeRead read = os::readWholeFile(path, bytes, limit);
    if (read.whole) return true;
    Reason reason = Reason::CannotRead;
    std::string fits;
    if (!read.opened) {
        why = describeReadProblem(read.openProblem);
        if (read.openProblem == os::FileProblem::NoPermission)
            reason = Reason::NoPermissionToRead;
        else if (read.openProblem == os::FileProblem::HeldByAnotherProgram)
            reason = Reason::HeldByAnotherProgram;
        else if (read.openProblem == os::FileProblem::NotRegularFile)
            fits = "give that name to a copy of the track alone, or move it away";
    } else if (read.length < 0) {
        why = "its length cannot be read";
    } else if (read.length > limit) {
        why = "the " + std::to_string(read.length) + "-byte file is larger than a track can be (" +
              std::to_string(limit) + " bytes)";
        // Nothing is wrong with the disk: the file is no copy of a track.
        fits =
            "move it away, since it is no copy of a track; undo then puts back the copy "
            "before it";
    } else {
        why = "the file cannot be read";
    }
    if (advice != nullptr) *advice = fits.empty() ? reasonEntry(reason).advice : fits;
    return false;
}

std::string copyName(const std::string& track, std::uint32_t number) {
    return track + "." + std::to_string(number) + ".bak";
}

CopyPlan planCopy(Folders& folders, const std::string& track) {
    CopyPlan plan;
    std::uint32_t highest = 0;
    const os::FileProblem problem = folders.highestCopy(track, highest);
    if (problem != os::FileProblem::None) {
        plan.reason = Reason::FolderUnreadable;
        plan.why = "its folder cannot be read: " + describeReadProblem(problem);
        return plan;
    }
    if (highest >= MostCopies) {
        plan.reason = Reason::CopyNumbersUsedUp;
        plan.why = "the copy numbers are used up (" + copyName(track, MostCopies) + " exists)";
        return plan;
    }
    plan.number = highest + 1;
    plan.name = copyName(track, plan.number);
    const std::size_t nameStart = fileNameStart(plan.name);
    if (os::checkNewName(plan.name.substr(0, nameStart), plan.name.substr(nameStart)) !=
        os::FileProblem::None) {
        plan.reason = Reason::NameTooLong;
        plan.why = "the name " + plan.name.substr(nameStart) + " is too long for the file system";
    }
    return plan;
}

os::WriteResult keepCopy(Folders& folders, const std::string& track, const CopyPlan& plan,
                         const std::vector<std::uint8_t>& bytes, CopyPlan& made,
                         const os::FileSystem& files) {
    os::WriteResult result{false, os::FileProblem::AlreadyExists};
    std::uint32_t number = plan.number;
    for (int attempt = 0; attempt < CopyAttempts && number <= MostCopies &&
                          result.problem == os::FileProblem::AlreadyExists;
         ++attempt, ++number) {
        made.number = number;
        made.name = copyName(track, number);
        result = os::writeNewFileSafely(made.name, bytes.data(), bytes.size(), track, files);
        if (result.ok) folders.copyMade(track, number);
    }
    return result;
}

}  // namespace cli
