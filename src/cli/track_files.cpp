#include "cli/track_files.h"

#include <algorithm>
#include <cstring>

#include "app/text_case.h"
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

void addFolder(Folders& folders, const std::string& folder, bool alone, TrackList& list) {
    const Folders::Listing& listing = folders.listing(inFolder(folder, ""));
    if (listing.problem != os::FileProblem::None) {
        list.tracks.push_back({folder, Reason::FolderUnreadable,
                               "the folder cannot be read: " + describeReadProblem(listing.problem),
                               false, folder});
        return;
    }
    std::vector<const os::FolderEntry*> found;
    for (const os::FolderEntry& entry : listing.entries)
        if (namesTrack(entry.name)) found.push_back(&entry);
    std::sort(found.begin(), found.end(), [](const os::FolderEntry* a, const os::FolderEntry* b) {
        return beforeByName(a->name, b->name);
    });
    for (const os::FolderEntry* entry : found) {
        const std::string path = inFolder(folder, entry->name);
        if (entry->exact)
            list.tracks.push_back({path, Reason::None, "", true, alone ? entry->name : path});
        else
            list.tracks.push_back({path, Reason::NotInCodePage,
                                   "its name cannot be spelled in the system code page", true,
                                   alone ? entry->name : path});
    }
    if (found.empty())
        list.tracks.push_back(
            {folder, Reason::NoTracksInFolder, "no .trk files in the folder", false, folder});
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

TrackList tracksOf(const std::vector<std::string>& operands, Folders& folders) {
    TrackList list;
    for (const std::string& operand : operands) {
        if (!namesTrack(operand) && os::isFolder(operand)) {
            addFolder(folders, operand, operands.size() == 1, list);
            list.folderGiven = true;
        } else {
            list.tracks.push_back({operand, Reason::None, "", false, operand});
        }
    }
    return list;
}

bool readOrSayWhy(const std::string& path, std::int64_t limit, std::vector<std::uint8_t>& bytes,
                  std::string& why) {
    const os::WholeRead read = os::readWholeFile(path, bytes, limit);
    if (read.whole) return true;
    if (!read.opened)
        why = describeReadProblem(read.openProblem);
    else if (read.length < 0)
        why = "its length cannot be read";
    else if (read.length > limit)
        why = "the " + std::to_string(read.length) + "-byte file is larger than a track can be (" +
              std::to_string(limit) + " bytes)";
    else
        why = "the file cannot be read";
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
