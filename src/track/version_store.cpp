#include "track/version_store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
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

}  // namespace

std::string versionsRoot(const std::string& stateFolder) {
    if (stateFolder.empty()) return std::string();
    return stateFolder + Separator + "versions";
}

std::string storeFolderName(const std::string& fileName) {
    // Short enough for every file system with the hash after it: 255 bytes on Linux, 255
    // UTF-16 units on Windows, which 120 bytes of UTF-8 never exceed.
    constexpr std::size_t Longest = 120;  // bytes
    if (fileName.size() <= Longest) return fileName;
    // Never inside a character: Windows turns the name into UTF-16, and a name cut inside
    // a UTF-8 sequence names no file there. The cut goes back to the first byte of the
    // character it falls in (continuation bytes are 10xxxxxx; a character has at most three),
    // so that a surrogate pair, one four-byte sequence, stays whole too.
    std::size_t cut = Longest;
    for (int back = 0; back < 3 && (static_cast<unsigned char>(fileName[cut]) & 0xC0) == 0x80;
         ++back)
        --cut;
    if (cut < Longest && static_cast<unsigned char>(fileName[cut]) < 0xC0)
        cut = Longest;  // no character begins there: the name is no UTF-8
    return fileName.substr(0, cut);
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
    name = storeFolderName(name);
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
    // The newest version is the track before the tool's last write, whether the log says
    // so or only the version's file does (its line lost, or the log emptied).
    for (const Version& version : listVersions(versions)) {
        if (!currentHash.empty() && version.hash == currentHash) continue;
        choice.found = true;
        choice.write.time = version.time;
        choice.write.action = version.action;
        choice.write.origin = version.origin;
        choice.write.sizeBefore = version.size;
        choice.write.before = version.hash;
        choice.write.after = version.after;
        choice.changedSince =
            !currentHash.empty() && !version.after.empty() && currentHash != version.after;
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

// A line of the log as a write, or false for one that does not read (a crash cut it, or a
// hand edited it).
static bool entryOf(const std::string& line, LogEntry& entry) {
    std::vector<std::string> fields = fieldsOf(line);
    // A line that a crash cut short has the next write's line after it on the same line:
    // that one is its last seven fields, the first of them after the cut part.
    if (fields.size() >= 7) {
        fields.erase(fields.begin(), fields.end() - 7);
        if (fields[0].size() > UtcDigits) fields[0].erase(0, fields[0].size() - UtcDigits);
    }
    if (fields.size() != 7 || !parseUtc(fields[0], entry.time) || !plainWord(fields[1]) ||
        !plainWord(fields[2]) || !parseNumber(fields[3], entry.sizeBefore) ||
        !parseHash(fields[4]) || !parseNumber(fields[5], entry.sizeAfter) || !parseHash(fields[6]))
        return false;
    entry.action = fields[1];
    entry.origin = fields[2];
    entry.before = fields[4] == "-" ? "" : fields[4];
    entry.after = fields[6] == "-" ? "" : fields[6];
    return true;
}

// What of a line is kept while it is read: a line is about 120 bytes, and of a longer one
// only its end can be a write (the next write's line after a cut one).
constexpr std::size_t LineTail = 4096;

static std::vector<LogEntry> entriesOf(const std::vector<std::uint8_t>& bytes) {
    std::vector<LogEntry> entries;
    std::size_t start = 0;
    for (std::size_t end; (end = std::find(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                           bytes.end(), std::uint8_t{'\n'}) -
                                 bytes.begin()) < bytes.size();
         start = end + 1) {
        const std::size_t from = end - start > LineTail ? end - LineTail : start;
        LogEntry entry;
        if (entryOf(std::string(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                bytes.begin() + static_cast<std::ptrdiff_t>(end)),
                    entry))
            entries.push_back(entry);
    }
    return entries;
}

bool forEachLogEntry(const TrackVersions& versions,
                     const std::function<void(const LogEntry& entry, std::size_t line)>& each) {
    if (!versions) return false;
    os::FileHandle file(os::openForReading(versions.folder + LogName));
    if (!file) return false;
    // A piece at a time, so that a log of any length takes this much memory and no more.
    std::vector<char> piece(64 * 1024);
    std::string line;
    std::size_t number = 0;
    for (std::int64_t got; (got = os::readBytes(file.get(), piece.data(),
                                                static_cast<std::int64_t>(piece.size()))) > 0;) {
        const char* at = piece.data();
        const char* const end = at + got;
        while (at < end) {
            const char* const lineEnd = std::find(at, end, '\n');
            line.append(at, lineEnd);
            if (line.size() > 2 * LineTail) line.erase(0, line.size() - LineTail);
            if (lineEnd == end) break;
            if (line.size() > LineTail) line.erase(0, line.size() - LineTail);
            LogEntry entry;
            if (entryOf(line, entry)) each(entry, ++number);
            line.clear();
            at = lineEnd + 1;
        }
    }
    // What follows the last line end is a line a crash cut short: passed over.
    return true;
}

std::vector<LogEntry> readLog(const TrackVersions& versions) {
    std::vector<LogEntry> entries;
    forEachLogEntry(versions,
                    [&](const LogEntry& entry, std::size_t) { entries.push_back(entry); });
    return entries;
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
        if (!os::fileStamp(versions.folder + entry.name, version.size, version.fileTimeNs))
            version.size = -1;
        byHash[version.hash] = version;
    }
    // The last time each was kept, and what the tool did to the track then. Of two kept in
    // one second, the later line in the log is the newer. Only what each version needs is
    // kept of the log, which is read a line at a time.
    forEachLogEntry(versions, [&](const LogEntry& entry, std::size_t line) {
        const auto kept = byHash.find(entry.before);
        if (kept == byHash.end()) return;
        Version& version = kept->second;
        if (version.firstLine == 0) {
            version.firstLine = line;
            version.firstTime = entry.time;
        }
        if (entry.time < version.time) return;
        version.time = entry.time;
        version.action = entry.action;
        version.origin = entry.origin;
        version.after = entry.after;
        version.lastLine = line;
    });
    // A version's file is written, or its time set, each time it is kept, just before the
    // log's line: a file newer than its last line was kept by a write whose line never came
    // (a crash or a kill after the track was written, a log emptied or lost), which is then
    // the newest keeping, and what followed it is not known.
    for (auto& [hash, version] : byHash) {
        const std::int64_t fileTime =
            version.fileTimeNs > 0 ? version.fileTimeNs / 1'000'000'000 : 0;
        if (fileTime > version.time) {
            version.time = fileTime;
            version.action.clear();
            version.origin.clear();
            version.after.clear();
            version.lastLine = 0;
            version.timeFromFile = true;
        }
        found.push_back(version);
    }
    std::sort(found.begin(), found.end(), [](const Version& a, const Version& b) {
        if (a.time != b.time) return a.time > b.time;
        // In one second, a keeping without its line came after every line.
        if (a.timeFromFile != b.timeFromFile) return a.timeFromFile;
        if (a.lastLine != b.lastLine) return a.lastLine > b.lastLine;
        if (a.fileTimeNs != b.fileTimeNs) return a.fileTimeNs > b.fileTimeNs;
        return a.hash < b.hash;
    });
    return found;
}

std::size_t firstVersionKept(const std::vector<Version>& versions) {
    if (versions.empty()) return 0;
    // The log's earliest line names it: it may have been kept again since, which makes it
    // no older than the others. A version whose line in the log was lost is none (that is
    // a late write cut short).
    std::size_t first = versions.size();
    for (std::size_t i = 0; i < versions.size(); ++i)
        if (versions[i].firstLine > 0 &&
            (first == versions.size() || versions[i].firstLine < versions[first].firstLine))
            first = i;
    // A file older than that line's keeping was kept before the log begins (the log was
    // emptied or lost): the oldest such file is the first. A file's time is that of its
    // last keeping, so it is no later than its first; the line's version, kept once, has
    // that keeping's time to the nanosecond in its file, otherwise the line's second.
    std::size_t oldestFile = versions.size();
    for (std::size_t i = 0; i < versions.size(); ++i)
        if (versions[i].fileTimeNs > 0 &&
            (oldestFile == versions.size() ||
             versions[i].fileTimeNs < versions[oldestFile].fileTimeNs))
            oldestFile = i;
    const std::size_t none = versions.size();
    if (first == none) return oldestFile != none ? oldestFile : none - 1;
    if (oldestFile == none) return first;
    const Version& logged = versions[first];
    const std::int64_t loggedNs = logged.firstLine == logged.lastLine && !logged.timeFromFile
                                      ? logged.fileTimeNs
                                      : logged.firstTime * 1'000'000'000;
    return versions[oldestFile].fileTimeNs < loggedNs ? oldestFile : first;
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
    // Kept again: its file's time says so, should the log's line not come.
    if (keptWhole(path, hash)) {
        os::touchFile(path);
        return os::FileProblem::None;
    }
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

os::FileProblem logWritable(const TrackVersions& versions, const os::FileSystem& files) {
    const std::string log = versions.folder + LogName;
    os::FileFacts facts;
    const os::FileProblem looked = files.inspect(log, facts);
    if (looked != os::FileProblem::None) return looked;
    // Made read-only by hand: so it stays, for root too, as a read-only track does.
    if (facts.exists && !facts.regular) return os::FileProblem::NotRegularFile;
    if (facts.exists && facts.readOnly) return os::FileProblem::ReadOnly;
    if (!os::nameTaken(versions.folder)) {
        const os::FileProblem made = files.makeFolders(versions.folder);
        if (made != os::FileProblem::None) return made;
    }
    return files.appendTo(log, nullptr, 0);
}

// The bytes of the track that the folder `folder` of the store keeps, as a version is
// named, or none: the path in its track.txt, read as it is now.
static std::string heldNow(const std::string& folder) {
    std::vector<std::uint8_t> named;
    if (!os::readWholeFile(folder + TrackName, named, 64 * 1024).whole) return std::string();
    const auto end = std::find(named.begin(), named.end(), std::uint8_t{'\n'});
    const std::string track(named.begin(), end);
    std::vector<std::uint8_t> bytes;
    if (track.empty() || !os::readWholeFile(track, bytes, TrackImageCapacity).whole)
        return std::string();
    return versionHash(bytes.data(), bytes.size());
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
        // What the track holds now: the next write finds it kept and keeps nothing.
        if (keep.size() < kept.size()) keep.insert(heldNow(versions.folder));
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
