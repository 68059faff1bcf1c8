#include "track/version_store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <set>

#include "os/content_hash.h"
#include "os/path_parts.h"
#include "os/user_folders.h"

namespace {

#ifdef _WIN32
const char Separator = '\\';
const char* const Separators = "\\/";
#else
const char Separator = '/';
const char* const Separators = "/";
#endif

const char* const LogName = "log.txt";
const char* const TrackName = "track.txt";
// When the bounds were last kept, in seconds since 1970: beside the tracks' folders.
const char* const PrunedName = "pruned.txt";
const char* const VersionSuffix = ".trk";
constexpr std::size_t HashDigits = 16;
constexpr std::size_t UtcDigits = 20;  // "2026-12-17T09:30:12Z"

bool isHashName(const std::string& name) {
    if (name.size() != HashDigits + 4 || name.compare(HashDigits, 4, VersionSuffix) != 0)
        return false;
    return name.find_first_not_of("0123456789abcdef") == HashDigits;
}

// The log's time, readable by a person and sorted as text: "2026-12-17T09:30:12Z".
std::string utcText(std::int64_t seconds) {
    // Days since 1970 to a civil date (Howard Hinnant's algorithm).
    std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const std::int64_t second = seconds - days * 86400;
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthPart = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * monthPart + 2) / 5 + 1;
    const std::int64_t month = monthPart < 10 ? monthPart + 3 : monthPart - 9;
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[128];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ",
                  static_cast<long long>(year), static_cast<long long>(month),
                  static_cast<long long>(day), static_cast<long long>(second / 3600),
                  static_cast<long long>(second / 60 % 60), static_cast<long long>(second % 60));
    return text;
}

bool parseUtc(const std::string& text, std::int64_t& seconds) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char zone = 0;
    if (text.size() != 20 ||
        std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &year, &month, &day, &hour, &minute,
                    &second, &zone) != 7 ||
        zone != 'Z' || month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    // A civil date to days since 1970 (Howard Hinnant's algorithm).
    const std::int64_t y = year - (month <= 2 ? 1 : 0);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yearOfEra = y - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const std::int64_t days = era * 146097 + dayOfEra - 719468;
    seconds = days * 86400 + hour * 3600 + minute * 60 + second;
    return true;
}

bool parseNumber(const std::string& text, std::int64_t& value) {
    if (text == "-") {
        value = -1;
        return true;
    }
    if (text.empty() || text.size() > 18 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::strtoll(text.c_str(), nullptr, 10);
    return true;
}

bool parseHash(const std::string& text) {
    return text == "-" || (text.size() == HashDigits &&
                           text.find_first_not_of("0123456789abcdef") == std::string::npos);
}

std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    return fields;
}

// A word of the log: what a person reads, with nothing that would break its line.
bool plainWord(const std::string& word) {
    return !word.empty() && word.find_first_of("\t\r\n") == std::string::npos;
}

std::string fieldOr(const std::string& text) { return text.empty() ? "-" : text; }
std::string numberOr(std::int64_t value) { return value < 0 ? "-" : std::to_string(value); }

std::int64_t fileSize(const std::string& path) {
    os::FileHandle file(os::openForReading(path));
    return file ? os::fileLength(file.get()) : -1;
}

}  // namespace

std::string versionsRoot(const std::string& stateFolder) {
    if (stateFolder.empty()) return std::string();
    return stateFolder + Separator + "versions";
}

// A file name as a folder's name that every front end can make: what Windows takes in no
// name (a Linux track may be named "a:b.trk") becomes '_'.
static std::string nameEveryoneCanMake(std::string name) {
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || std::strchr("<>:\"/\\|?*", c) != nullptr)
            c = '_';
    return name;
}

TrackVersions trackVersions(const std::string& root, const std::string& realTrack) {
    TrackVersions versions;
    if (root.empty()) return versions;
#ifdef _WIN32
    // Under Wine the track is a Unix file, which the native tarvik-cli knows by its real
    // path: keyed by that, the two keep one history of it however Windows spells it
    // (Z:\home\..., or C:\ of the prefix).
    const std::string unixTrack = os::wineUnixPath(realTrack);
    const bool unix = !unixTrack.empty();
    const std::string& track = unix ? unixTrack : realTrack;
    std::string key = track;
    // Windows tells no capitals apart: one track, one folder, however it is spelled.
    if (!unix)
        std::transform(key.begin(), key.end(), key.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    std::string name = track.substr(os::fileNameStart(track, unix ? "/" : Separators));
#else
    const std::string& track = realTrack;
    const std::string& key = realTrack;
    std::string name = track.substr(os::fileNameStart(track, Separators));
#endif
    // The folder is named for a person; names too long for a file system are cut.
    if (name.size() > 120) name.resize(120);
    const std::uint64_t hash =
        os::contentHash(reinterpret_cast<const std::uint8_t*>(key.data()), key.size());
    const std::string tail = "-" + os::hashText(hash).substr(0, 8);
    versions.folder = root + Separator + nameEveryoneCanMake(name) + tail + Separator;
#ifndef _WIN32
    // Before Wine shared the store, a name Windows cannot take was kept as it is.
    const std::string asItWas = root + Separator + name + tail + Separator;
    if (asItWas != versions.folder && !os::nameTaken(versions.folder) && os::nameTaken(asItWas))
        versions.folder = asItWas;
#endif
    versions.track = track;
    return versions;
}

void adoptEarlierVersions(const std::string& root, const std::string& earlierRoot,
                          const os::FileSystem& files) {
    std::vector<os::FolderEntry> folders;
    if (root.empty() || earlierRoot.empty() || root == earlierRoot || !os::isFolder(earlierRoot) ||
        os::listFolder(earlierRoot, folders) != os::FileProblem::None)
        return;
    for (const os::FolderEntry& folder : folders) {
        const std::string from = earlierRoot + Separator + folder.name;
        std::vector<std::uint8_t> bytes;
        if (!folder.exact || !os::readWholeFile(from + Separator + TrackName, bytes, 65536).whole)
            continue;
        std::string track(bytes.begin(), std::find(bytes.begin(), bytes.end(), std::uint8_t{'\n'}));
        if (!track.empty() && track.back() == '\r') track.pop_back();
        const TrackVersions now = trackVersions(root, track);
        // A track whose Unix path Wine cannot tell (its folder is gone) is left for later.
        if (track.empty() || !now || now.track == track) continue;
        const std::string to = now.folder.substr(0, now.folder.size() - 1);
        if (os::nameTaken(to) || files.makeFolders(root) != os::FileProblem::None ||
            files.placeNew(from, to) != os::FileProblem::None)
            continue;
        files.makePrivate(to);
        const std::string line = now.track + "\n";
        files.removeName(now.folder + TrackName);
        files.appendTo(now.folder + TrackName, reinterpret_cast<const std::uint8_t*>(line.data()),
                       line.size());
    }
}

UndoChoice chooseUndo(const TrackVersions& versions, const std::string& currentHash) {
    UndoChoice choice;
    const std::vector<LogEntry> entries = readLog(versions);
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        if (entry->before.empty() || !os::nameTaken(versionPath(versions, entry->before))) continue;
        choice.found = true;
        choice.write = *entry;
        choice.changedSince = !currentHash.empty() && currentHash != entry->after;
        break;
    }
    return choice;
}

std::string versionHash(const std::uint8_t* bytes, std::size_t size) {
    return os::hashText(os::contentHash(bytes, size));
}

std::string versionPath(const TrackVersions& versions, const std::string& hash) {
    return versions.folder + hash + VersionSuffix;
}

static std::vector<LogEntry> entriesOf(const std::vector<std::uint8_t>& bytes) {
    std::vector<LogEntry> entries;
    std::size_t start = 0;
    for (std::size_t end; (end = std::find(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                           bytes.end(), std::uint8_t{'\n'}) -
                                 bytes.begin()) < bytes.size();
         start = end + 1) {
        const std::string line(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                               bytes.begin() + static_cast<std::ptrdiff_t>(end));
        std::vector<std::string> fields = fieldsOf(line);
        // A line that a crash cut short has the next write's line after it on the same
        // line: that one is its last seven fields, the first of them after the cut part.
        if (fields.size() >= 7) {
            fields.erase(fields.begin(), fields.end() - 7);
            if (fields[0].size() > UtcDigits) fields[0].erase(0, fields[0].size() - UtcDigits);
        }
        LogEntry entry;
        // A line that does not read (a crash cut it, or a hand edited it) is passed over.
        if (fields.size() != 7 || !parseUtc(fields[0], entry.time) || !plainWord(fields[1]) ||
            !plainWord(fields[2]) || !parseNumber(fields[3], entry.sizeBefore) ||
            !parseHash(fields[4]) || !parseNumber(fields[5], entry.sizeAfter) ||
            !parseHash(fields[6]))
            continue;
        entry.action = fields[1];
        entry.origin = fields[2];
        entry.before = fields[4] == "-" ? "" : fields[4];
        entry.after = fields[6] == "-" ? "" : fields[6];
        entries.push_back(entry);
    }
    return entries;
}

std::vector<LogEntry> readLog(const TrackVersions& versions) {
    std::vector<std::uint8_t> bytes;
    if (!versions || !os::readWholeFile(versions.folder + LogName, bytes).whole) return {};
    return entriesOf(bytes);
}

bool lastLogEntry(const TrackVersions& versions, LogEntry& entry) {
    // A line is about 120 bytes: the end of a long log holds its newest whole line.
    constexpr std::int64_t Tail = 4096;
    if (!versions) return false;
    os::FileHandle file(os::openForReading(versions.folder + LogName));
    const std::int64_t length = file ? os::fileLength(file.get()) : -1;
    if (length <= 0) return false;
    const std::int64_t from = std::max<std::int64_t>(0, length - Tail);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length - from));
    if (!os::seekFile(file.get(), from) ||
        os::readBytes(file.get(), bytes.data(), length - from) != length - from)
        return false;
    if (from > 0) {
        // What comes before the first line end may be the middle of a line.
        const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{'\n'});
        bytes.erase(bytes.begin(), end == bytes.end() ? end : end + 1);
    }
    const std::vector<LogEntry> entries = entriesOf(bytes);
    if (entries.empty()) return false;
    entry = entries.back();
    return true;
}

std::vector<Version> listVersions(const TrackVersions& versions) {
    std::vector<Version> found;
    if (!versions) return found;
    std::vector<os::FolderEntry> names;
    os::listFolder(versions.folder, names);
    std::map<std::string, Version> byHash;
    for (const os::FolderEntry& entry : names) {
        if (!isHashName(entry.name)) continue;
        Version version;
        version.hash = entry.name.substr(0, HashDigits);
        version.size = fileSize(versions.folder + entry.name);
        byHash[version.hash] = version;
    }
    // The last time each was kept, and what the tool did to the track then. Of two kept in
    // one second, the later line in the log is the newer.
    std::map<std::string, std::size_t> lastLine;
    const std::vector<LogEntry> log = readLog(versions);
    for (std::size_t line = 0; line < log.size(); ++line) {
        const LogEntry& entry = log[line];
        const auto kept = byHash.find(entry.before);
        if (kept == byHash.end()) continue;
        if (kept->second.firstLine == 0) kept->second.firstLine = line + 1;
        if (entry.time < kept->second.time) continue;
        kept->second.time = entry.time;
        kept->second.action = entry.action;
        kept->second.origin = entry.origin;
        lastLine[kept->first] = line + 1;
    }
    for (auto& [hash, version] : byHash) found.push_back(version);
    std::sort(found.begin(), found.end(), [&](const Version& a, const Version& b) {
        if (a.time != b.time) return a.time > b.time;
        const std::size_t lineA = lastLine[a.hash], lineB = lastLine[b.hash];
        return lineA != lineB ? lineA > lineB : a.hash < b.hash;
    });
    return found;
}

std::size_t firstVersionKept(const std::vector<Version>& versions) {
    // It may have been kept again since, which makes it no older than the others; one
    // whose line in the log was lost is none (that is a late write cut short).
    const auto firstKept = [](const Version& version) {
        return version.firstLine > 0 ? version.firstLine : std::numeric_limits<std::size_t>::max();
    };
    const auto first = std::min_element(
        versions.begin(), versions.end(),
        [&](const Version& a, const Version& b) { return firstKept(a) < firstKept(b); });
    if (first == versions.end() || firstKept(*first) == std::numeric_limits<std::size_t>::max())
        return versions.empty() ? 0 : versions.size() - 1;
    return static_cast<std::size_t>(first - versions.begin());
}

bool readVersion(const TrackVersions& versions, const std::string& hash,
                 std::vector<std::uint8_t>& bytes) {
    return versions && os::readWholeFile(versionPath(versions, hash), bytes).whole &&
           versionHash(bytes.data(), bytes.size()) == hash;
}

bool versionLeftovers(const TrackVersions& versions) {
    std::vector<os::FolderEntry> names;
    if (!versions || os::listFolder(versions.folder, names) != os::FileProblem::None) return false;
    return std::any_of(names.begin(), names.end(),
                       [](const os::FolderEntry& entry) { return os::isToolFileName(entry.name); });
}

void tidyVersions(const TrackVersions& versions, const os::FileSystem& files) {
    std::vector<os::FolderEntry> names;
    if (!versions || os::listFolder(versions.folder, names) != os::FileProblem::None) return;
    for (const os::FolderEntry& entry : names)
        if (os::isToolFileName(entry.name)) files.removeName(versions.folder + entry.name);
}

// Whether the version at `path` is there whole: its bytes are those its name says.
static bool keptWhole(const std::string& path, const std::string& hash) {
    std::vector<std::uint8_t> there;
    return os::readWholeFile(path, there).whole && versionHash(there.data(), there.size()) == hash;
}

os::FileProblem keepVersion(const TrackVersions& versions, const std::uint8_t* bytes,
                            std::size_t size, const std::string& hash,
                            const os::FileSystem& files) {
    const std::string path = versionPath(versions, hash);
    if (keptWhole(path, hash)) return os::FileProblem::None;
    if (!os::nameTaken(versions.folder)) {
        os::FileProblem problem = files.makeFolders(versions.folder);
        if (problem != os::FileProblem::None) return problem;
        // Which track the folder is for, for a person who looks.
        const std::string track = versions.track + "\n";
        problem = files.appendTo(versions.folder + TrackName,
                                 reinterpret_cast<const std::uint8_t*>(track.data()), track.size());
        if (problem != os::FileProblem::None) return problem;
    }
    // A version is a new file named by its bytes, never one that replaces another, so it is
    // written under its name at once: one flush of its bytes and one of its folder, where a
    // file beside it renamed into place would need its folder flushed twice. What a crash
    // leaves of it cannot pass for it, since its bytes are checked against its name, here
    // before it counts as kept and by every read of it.
    os::FileHandle file;
    os::FileProblem problem = files.createPrivate(path, file);
    if (problem == os::FileProblem::AlreadyExists && !os::isFolder(path) &&
        files.removeName(path) == os::FileProblem::None)
        problem = files.createPrivate(path, file);
    if (problem == os::FileProblem::None) problem = files.write(file.get(), bytes, size);
    if (problem == os::FileProblem::None) problem = files.flush(file.get());
    const bool made = static_cast<bool>(file);
    file.reset();
    if (problem != os::FileProblem::None) {
        if (made) files.removeName(path);
        return problem;
    }
    // It must be there after a power cut before the write it protects.
    return files.flushFolder(versions.folder);
}

os::FileProblem logWrite(const TrackVersions& versions, const LogEntry& entry,
                         const os::FileSystem& files) {
    const std::string line = utcText(entry.time) + "\t" + fieldOr(entry.action) + "\t" +
                             fieldOr(entry.origin) + "\t" + numberOr(entry.sizeBefore) + "\t" +
                             fieldOr(entry.before) + "\t" + numberOr(entry.sizeAfter) + "\t" +
                             fieldOr(entry.after) + "\n";
    if (!os::nameTaken(versions.folder)) {
        const os::FileProblem made = files.makeFolders(versions.folder);
        if (made != os::FileProblem::None) return made;
    }
    return files.appendTo(versions.folder + LogName,
                          reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
}

PruneReport pruneVersions(const std::string& root, const StoreLimits& limits, std::int64_t now,
                          const os::FileSystem& files, bool dryRun) {
    PruneReport report;
    std::vector<os::FolderEntry> folders;
    if (root.empty() || os::listFolder(root, folders) != os::FileProblem::None) return report;
    if (!dryRun) {
        // A store made by 1.2.0 let others read every track the player had: closing the
        // tool's folder and the store's closes every folder and version beneath them.
        std::string tool = os::folderPart(root, Separators);
        while (tool.size() > 1 && std::strchr(Separators, tool.back()) != nullptr) tool.pop_back();
        if (!tool.empty()) files.makePrivate(tool);
        files.makePrivate(root);
    }

    struct Candidate {
        std::int64_t time;
        std::int64_t size;
        std::string path;
    };
    std::vector<Candidate> candidates;
    const std::int64_t today = os::localDay(now);
    for (const os::FolderEntry& folder : folders) {
        TrackVersions versions;
        versions.folder = root + Separator + folder.name + Separator;
        if (!os::isFolder(versions.folder)) continue;
        const std::vector<Version> kept = listVersions(versions);  // newest first
        if (kept.empty()) continue;
        ++report.tracks;
        std::set<std::string> keep;
        std::set<std::int64_t> daysKept;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            const Version& version = kept[i];
            report.bytesBefore += version.size;
            const std::int64_t day = os::localDay(version.time);
            if (static_cast<int>(i) < limits.keepLast) keep.insert(version.hash);
            if (today - day < limits.keepDays && daysKept.insert(day).second)
                keep.insert(version.hash);
        }
        // The first version ever kept: the track as the player first had it here.
        keep.insert(kept[firstVersionKept(kept)].hash);
        keep.insert(kept.front().hash);
        // One whose line in the log was lost is most likely the newest (a write cut
        // short); how old it is nobody can tell, so it is not taken for an old one.
        for (const Version& version : kept)
            if (version.time == 0) keep.insert(version.hash);
        report.versions += static_cast<int>(kept.size());
        for (const Version& version : kept)
            if (keep.count(version.hash) == 0)
                candidates.push_back(
                    {version.time, version.size, versionPath(versions, version.hash)});
    }
    report.bytesAfter = report.bytesBefore;
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.time < b.time; });
    for (const Candidate& candidate : candidates) {
        if (report.bytesAfter <= limits.totalBytes) break;
        if (!dryRun && files.removeName(candidate.path) != os::FileProblem::None) continue;
        report.bytesAfter -= candidate.size;
        ++report.versionsRemoved;
        report.removed.push_back({candidate.path, candidate.time, candidate.size});
    }
    report.overLimit = report.bytesAfter > limits.totalBytes;
    if (!dryRun) {
        // A stamp cut short by a crash reads as none: the next caller prunes again.
        const std::string stamp = root + Separator + PrunedName;
        const std::string time = std::to_string(now) + "\n";
        files.removeName(stamp);
        files.appendTo(stamp, reinterpret_cast<const std::uint8_t*>(time.data()), time.size());
    }
    return report;
}

bool pruneDue(const std::string& root, std::int64_t now, std::int64_t grownBy,
              const StoreLimits& limits) {
    constexpr std::int64_t Hour = 3600;
    if (root.empty()) return false;
    if (grownBy >= limits.totalBytes / 8) return true;
    std::vector<std::uint8_t> bytes;
    if (!os::readWholeFile(root + Separator + PrunedName, bytes, 32).whole) return true;
    const std::string text(bytes.begin(), bytes.end());
    char* end = nullptr;
    const long long last = std::strtoll(text.c_str(), &end, 10);
    // A clock put back, or a stamp that is no time, counts as none.
    if (end == text.c_str() || *end != '\n' || last > now) return true;
    return now - last >= Hour;
}
