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

void addFolder(const std::string& folder, std::vector<TrackOperand>& tracks) {
    std::vector<os::FolderEntry> entries;
    const os::FileProblem problem = os::listFolder(folder, entries);
    if (problem != os::FileProblem::None) {
        tracks.push_back({folder, "the folder cannot be read: " + describeReadProblem(problem)});
        return;
    }
    std::sort(entries.begin(), entries.end(),
              [](const os::FolderEntry& a, const os::FolderEntry& b) {
                  return beforeByName(a.name, b.name);
              });
    std::size_t found = 0;
    for (const os::FolderEntry& entry : entries) {
        if (!namesTrack(entry.name)) continue;
        ++found;
        tracks.push_back({inFolder(folder, entry.name),
                          entry.exact ? "" : "its name cannot be spelled in the system code page"});
    }
    if (found == 0) tracks.push_back({folder, "no .trk files in the folder"});
}

// The number of a copy's name "<track's name>.N.bak", or 0 when it is none.
std::uint32_t copyNumber(const std::string& name, const std::string& trackName) {
    const std::string suffix = ".bak";
    if (name.size() < trackName.size() + 1 + 1 + suffix.size() ||
        !sameText(name.substr(0, trackName.size()), trackName, NamesIgnoreCase) ||
        name[trackName.size()] != '.' || !endsWith(name, suffix, NamesIgnoreCase))
        return 0;
    const std::string digits =
        name.substr(trackName.size() + 1, name.size() - trackName.size() - 1 - suffix.size());
    if (digits.size() > 9 || digits[0] == '0') return 0;
    std::uint32_t number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        number = number * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return number;
}

}  // namespace

TrackList tracksOf(const std::vector<std::string>& operands) {
    TrackList list;
    for (const std::string& operand : operands) {
        if (!namesTrack(operand) && os::isFolder(operand)) {
            addFolder(operand, list.tracks);
            list.folderGiven = true;
        } else {
            list.tracks.push_back({operand, ""});
        }
    }
    return list;
}

bool readWholeFile(const std::string& path, std::int64_t limit, std::vector<std::uint8_t>& bytes,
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

os::FileProblem findCopies(const std::string& track, std::vector<std::uint32_t>& numbers) {
    numbers.clear();
    const std::size_t nameStart = os::fileNameStart(track, FolderEnds);
    const std::string trackName = track.substr(nameStart);
    if (trackName.empty()) return os::FileProblem::None;
    const std::string folder = nameStart == 0 ? "." : track.substr(0, nameStart);
    std::vector<os::FolderEntry> entries;
    const os::FileProblem problem = os::listFolder(folder, entries);
    if (problem != os::FileProblem::None) return problem;
    for (const os::FolderEntry& entry : entries) {
        const std::uint32_t number = entry.exact ? copyNumber(entry.name, trackName) : 0;
        if (number > 0) numbers.push_back(number);
    }
    std::sort(numbers.begin(), numbers.end());
    return os::FileProblem::None;
}

CopyPlan planCopy(const std::string& track) {
    CopyPlan plan;
    std::vector<std::uint32_t> numbers;
    const os::FileProblem problem = findCopies(track, numbers);
    if (problem != os::FileProblem::None) {
        plan.why = "its folder cannot be read: " + describeReadProblem(problem);
        return plan;
    }
    if (!numbers.empty() && numbers.back() >= MostCopies) {
        plan.why = "the copy numbers are used up (" + copyName(track, MostCopies) + " exists)";
        return plan;
    }
    plan.number = numbers.empty() ? 1 : numbers.back() + 1;
    plan.name = copyName(track, plan.number);
    const std::size_t nameStart = os::fileNameStart(plan.name, FolderEnds);
    if (os::checkNewName(plan.name.substr(0, nameStart), plan.name.substr(nameStart)) !=
        os::FileProblem::None)
        plan.why = "the name " + plan.name.substr(nameStart) + " is too long for the file system";
    return plan;
}

os::WriteResult keepCopy(const std::string& track, const CopyPlan& plan,
                         const std::vector<std::uint8_t>& bytes, std::string& made) {
    os::WriteResult result{false, os::FileProblem::AlreadyExists};
    std::uint32_t number = plan.number;
    for (int attempt = 0; attempt < CopyAttempts && number <= MostCopies &&
                          result.problem == os::FileProblem::AlreadyExists;
         ++attempt, ++number) {
        made = copyName(track, number);
        result = os::writeNewFileSafely(made, bytes.data(), bytes.size(), track);
    }
    return result;
}

}  // namespace cli
