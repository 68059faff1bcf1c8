#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "os/content_hash.h"
#include "os/file_access.h"
#include "os/path_parts.h"

namespace os {
namespace {

// A virus scanner or the game itself may hold a file for a moment: a few tries spread
// over about 300 ms ride that out without making an F5 press feel slow.
constexpr int Attempts = 6;
constexpr int RetryPauseMs = 50;

#ifdef _WIN32
const char* const Separators = "\\/";
#else
const char* const Separators = "/";
#endif

const char* const FreshSuffix = ".tarvik-new";
const char* const JournalSuffix = ".tarvik-journal";
// A name this long leaves no room for a suffix on file systems that take 255 characters.
constexpr std::size_t LongestPlainName = 255 - 15;

// Random names of earlier versions: a fixed prefix and suffix around random letters.
const char* const RandomPrefix = ".tarvik-";
const char* const RandomSuffix = ".tmp";
constexpr std::size_t RandomLength = 12;

// Version 2 binds the journal to the file it was made for: its birth time, size and last
// write beside its number. Version 1 journals, of earlier builds, are still mended.
const char* const JournalMagic = "tarvik-journal 2\n";
const char* const OldJournalMagic = "tarvik-journal 1\n";
const char* const SetAsideSuffix = ".set-aside";

WriteResult done() { return {true, FileProblem::None}; }
WriteResult failed(FileProblem problem) { return {false, problem}; }

std::uint64_t foldedHash(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        hash = (hash ^ byte) * 1099511628211ull;
    }
    return hash;
}

std::string hex(std::uint64_t value, int digits) {
    std::string text(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4) text[i] = "0123456789abcdef"[value & 15];
    return text;
}

// The parts of a journal's first lines: "tarvik-journal 1", then "key value" lines, then
// an empty line, then the old bytes and the new bytes.
std::string headerLine(const std::string& key, const std::string& value) {
    return key + " " + value + "\n";
}

// A journal's lines before the bytes it keeps, up to the check of everything it holds.
std::string journalHead(const std::string& name, const FileFacts& file,
                        const std::uint8_t* oldBytes, std::size_t oldSize,
                        const std::uint8_t* newBytes, std::size_t newSize) {
    std::string head = JournalMagic;
    head += headerLine("name-length", std::to_string(name.size()));
    head += name + "\n";
    head += headerLine("file-number", std::to_string(file.id.number));
#ifdef _WIN32
    // The file index tells a file on its own: NTFS's carries a sequence number that changes
    // when a record is used again; and Wine's creation time moves with every write.
    const std::int64_t created = 0;
#else
    const std::int64_t created = std::max<std::int64_t>(file.created, 0);
#endif
    head += headerLine("created", std::to_string(created));
    head += headerLine("size", std::to_string(oldSize));
    head += headerLine("modified", std::to_string(std::max<std::int64_t>(file.modified, 0)));
    head += headerLine("old-size", std::to_string(oldSize));
    head += headerLine("new-size", std::to_string(newSize));
    std::uint64_t sum = contentHash(reinterpret_cast<const std::uint8_t*>(head.data()), head.size(),
                                    0x243F6A8885A308D3ull);
    sum = contentHash(oldBytes, oldSize, sum);
    sum = contentHash(newBytes, newSize, sum);
    head += headerLine("check", hex(sum, 16)) + "\n";
    return head;
}

// A scanner that looks at a fresh file may hold it for a moment, so that a removal right
// after a failed write fails once; a second try after a pause keeps the name from staying.
void removeOwn(const FileSystem& files, const std::string& path) {
    const FileProblem problem = files.remove(path);
    if (problem == FileProblem::None || problem == FileProblem::NotFound) return;
    files.pause(RetryPauseMs);
    files.remove(path);
}

// A new file of our own at `path`, whose name nobody else uses. What a crash left there is
// taken away first, a link as a link; the exclusive creation is the only look for the name
// (under Wine every look for a name that is not there reads the whole folder), so it tells
// what is the user's own: another user's file stays and stops the write (AlreadyExists),
// and so does a link where `linkStops`. `privately` makes it for the owner alone.
FileProblem createOwn(const FileSystem& files, const std::string& path, FileHandle& file,
                      bool linkStops, bool privately = false) {
    const auto& create = privately ? files.createPrivate : files.createExclusive;
    FileProblem problem = create(path, file);
    if (problem != FileProblem::AlreadyExists) return problem;
    NameFacts name;
    if (lookAtName(path, name) == FileProblem::None && name.exists &&
        (!name.mine || (name.link && linkStops)))
        return FileProblem::AlreadyExists;
    problem = files.removeName(path);
    if (problem != FileProblem::None && problem != FileProblem::NotFound) return problem;
    return create(path, file);
}

// What a new file of ours is to be: whose mode, owner and attributes it takes.
struct FreshFor {
    const FileFacts* model = nullptr;  // none: a new file's defaults
    // Whether a model's owner that cannot be given stops the file (the old file must then
    // be rewritten in place), or the file goes on with the user's own.
    bool identityRequired = true;
    bool linkStops = false;  // see createOwn
};

// The new bytes in a file of our own at `path`, flushed and closed; removed again on
// failure. `identityLost` tells that it stopped because the model's owner could not be
// given.
FileProblem writeFresh(const FileSystem& files, const std::string& path, const FreshFor& wanted,
                       const std::uint8_t* data, std::size_t size, bool& identityLost) {
    FileHandle file;
#ifdef _WIN32
    const bool privately = false;  // a new file takes what its folder passes down
#else
    // Made for the owner alone until it takes the model's mode: a track of 0600 in a folder
    // others may open would otherwise be readable, through a file opened meanwhile, by
    // anyone the umask lets in.
    const bool privately = wanted.model != nullptr;
#endif
    FileProblem problem = createOwn(files, path, file, wanted.linkStops, privately);
    if (problem != FileProblem::None) return problem;
    if (wanted.model != nullptr) {
        problem = files.takeIdentity(file.get(), *wanted.model);
        if (problem == FileProblem::NoPermission && !wanted.identityRequired)
            problem = FileProblem::None;
        identityLost = problem == FileProblem::NoPermission;
    }
    if (problem == FileProblem::None) problem = files.write(file.get(), data, size);
    if (problem == FileProblem::None) problem = files.flush(file.get());
    file.reset();
    if (problem != FileProblem::None) removeOwn(files, path);
    return problem;
}

// Whether a file of `length` bytes may still hold what was read from it.
bool lengthHolds(const Unchanged& unchanged, std::int64_t length) {
    const auto expectedLength = static_cast<std::int64_t>(unchanged.count);
    return length >= expectedLength && (!unchanged.wholeFile || length == expectedLength);
}

// Whether the file still holds what was read from it: its first bytes, and with
// `wholeFile` its length too.
bool stillHolds(const Unchanged& unchanged, const std::vector<std::uint8_t>& start,
                std::int64_t length) {
    if (!unchanged.expected()) return true;
    if (!lengthHolds(unchanged, length)) return false;
    return start.size() >= unchanged.count &&
           std::equal(unchanged.bytes, unchanged.bytes + unchanged.count, start.begin());
}

// One write of new bytes over an existing file.
struct Rewrite {
    const FileSystem& files;
    const FileFacts& facts;  // the file as it was looked at; facts.target is written
    const std::uint8_t* data;
    std::size_t size;
    const Unchanged& unchanged;
    bool flushRename = false;
};

// Looks at the file that was read once more, just before the first byte goes down:
// another program (the game's editor) may have saved it since.
FileProblem checkUnchanged(const Rewrite& job) {
    if (!job.unchanged.expected()) return FileProblem::None;
    std::string read = job.facts.target;
    if (!job.unchanged.readFrom.empty()) {
        FileFacts source;
        const FileProblem problem = job.files.inspect(job.unchanged.readFrom, source);
        if (problem != FileProblem::None) return problem;
        if (!source.exists) return FileProblem::Changed;
        read = source.target;
    }
    bool holds = false;
    std::int64_t length = 0;
    const FileProblem problem =
        job.files.compareStart(read, job.unchanged.bytes, job.unchanged.count, holds, length);
    if (problem == FileProblem::NotFound) return FileProblem::Changed;
    if (problem != FileProblem::None) return problem;
    return holds && lengthHolds(job.unchanged, length) ? FileProblem::None : FileProblem::Changed;
}

// Writes `bytes` over the open file from its start and cuts it there, flushed.
FileProblem overwrite(const FileSystem& files, NativeHandle file, const std::uint8_t* data,
                      std::size_t size) {
    FileProblem problem = files.rewind(file);
    if (problem == FileProblem::None) problem = files.write(file, data, size);
    if (problem == FileProblem::None) problem = files.endHere(file);
    if (problem == FileProblem::None) problem = files.flush(file);
    return problem;
}

// The journal of a rewrite in place, flushed with its folder: from here on a crash is
// mended by the next load. Its parts go down one after the other, never gathered into one
// buffer: for a track of a megabyte that copy was half the processor time of the rewrite.
FileProblem writeJournal(const FileSystem& files, const std::string& path, const std::string& name,
                         const FileFacts& track, const std::vector<std::uint8_t>& oldBytes,
                         const std::uint8_t* data, std::size_t size) {
    const std::string head = journalHead(name, track, oldBytes.data(), oldBytes.size(), data, size);
    FileHandle file;
    FileProblem problem = files.createExclusive(path, file);
    // Recovery runs before every write of the tool: a journal still there is not ours to
    // take away, or it would have been mended.
    if (problem != FileProblem::None) return problem;
    problem =
        files.write(file.get(), reinterpret_cast<const std::uint8_t*>(head.data()), head.size());
    if (problem == FileProblem::None)
        problem = files.write(file.get(), oldBytes.data(), oldBytes.size());
    if (problem == FileProblem::None) problem = files.write(file.get(), data, size);
    if (problem == FileProblem::None) problem = files.flush(file.get());
    file.reset();
    if (problem == FileProblem::None) problem = files.flushFolder(folderPart(path, Separators));
    if (problem != FileProblem::None) removeOwn(files, path);
    return problem;
}

// The file keeps its name, links and owner; its old and new bytes wait in a flushed journal
// beside it until the new ones are flushed, so that even a power cut in the middle is
// mended by the next load. Without the journal nothing is written.
FileProblem rewriteInPlace(const Rewrite& job) {
    const FileSystem& files = job.files;
    FileHandle file;
    FileProblem problem = files.openForUpdate(job.facts.target, file);
    if (problem != FileProblem::None) return problem;
    std::vector<std::uint8_t> oldBytes;
    problem = files.readAll(file.get(), oldBytes);
    if (problem != FileProblem::None) return problem;
    // A change seen already now costs no journal.
    if (job.unchanged.readFrom.empty() &&
        !stillHolds(job.unchanged, oldBytes, static_cast<std::int64_t>(oldBytes.size())))
        return FileProblem::Changed;

    const std::string journalPath = writeNames(job.facts.target).journal;
    problem = writeJournal(files, journalPath,
                           job.facts.target.substr(fileNameStart(job.facts.target, Separators)),
                           job.facts, oldBytes, job.data, job.size);
    if (problem != FileProblem::None) return problem;

    problem = checkUnchanged(job);
    if (problem == FileProblem::None) {
        problem = overwrite(files, file.get(), job.data, job.size);
        // Should the old bytes not go back either, the journal stays for the next load.
        if (problem != FileProblem::None &&
            overwrite(files, file.get(), oldBytes.data(), oldBytes.size()) != FileProblem::None)
            return problem;
    }
    removeOwn(files, journalPath);
    return problem;
}

// A file that cannot be replaced without losing what it is (a second link, an owner we
// may not give) is rewritten where it is, waiting a little for another writer.
WriteResult writeInPlace(const Rewrite& job) {
    FileProblem problem = FileProblem::None;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        if (attempt > 0) job.files.pause(RetryPauseMs);
        problem = rewriteInPlace(job);
        if (problem != FileProblem::HeldByAnotherProgram) break;
    }
    return problem == FileProblem::None ? done() : failed(problem);
}

// The game may have the track open while F5 is pressed; a rename over it then fails, so
// fall back to rewriting in place rather than dropping the player's reset. A hold that
// passes within one pause (a scanner, another tool reading the track) is waited out
// first, since a rename is the safer of the two.
WriteResult replaceTarget(const Rewrite& job, const std::string& fresh) {
    const FileSystem& files = job.files;
    FileProblem problem = FileProblem::None;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        if (attempt > 0) files.pause(RetryPauseMs);
        problem = checkUnchanged(job);
        if (problem == FileProblem::None) problem = files.replace(fresh, job.facts.target);
        if (problem == FileProblem::None) {
            // Lost to a power cut, the rename leaves the old file, as whole as the new one.
            if (job.flushRename) files.flushFolder(folderPart(job.facts.target, Separators));
            return done();
        }
        if (problem != FileProblem::HeldByAnotherProgram) break;
        if (attempt == 0) continue;
        removeOwn(files, fresh);
        return writeInPlace(job);
    }
    removeOwn(files, fresh);
    return failed(problem);
}

// What must hold before anything is written to the file that `path` names.
FileProblem checkTarget(const FileSystem& files, const std::string& path, FileFacts& facts) {
    FileProblem problem = files.inspect(path, facts);
    if (problem != FileProblem::None || !facts.exists) return problem;
    if (!facts.regular) return FileProblem::NotRegularFile;
    // Root may write any file, so the read-only mark decides on its own: a player who
    // marks a track read-only expects it to stay untouched.
    if (facts.readOnly) return FileProblem::ReadOnly;
    // Replacing needs only the folder's rights; the file's own must allow the write too.
    problem = files.checkWriteAccess(facts.target);
    return problem == FileProblem::HeldByAnotherProgram ? FileProblem::None : problem;
}

// The whole file at `path`, through the file layer's own open; NotFound when nothing is
// there.
FileProblem readWhole(const std::string& path, std::vector<std::uint8_t>& bytes) {
    FileProblem problem = FileProblem::None;
    FileHandle file(openForReading(path, &problem));
    if (!file) return problem;
    return detail::readAll(file.get(), bytes);
}

// Moves a journal that is not applied out of recovery's way: beside it, under a name that
// no load looks for, so that nothing of it is lost. The new name, or empty when it cannot
// be moved.
std::string setAside(const FileSystem& files, const std::string& journalPath) {
    for (int count = 1; count <= 9; ++count) {
        const std::string name =
            journalPath + SetAsideSuffix + (count == 1 ? "" : "-" + std::to_string(count));
        const FileProblem problem = files.placeNew(journalPath, name);
        if (problem == FileProblem::None) {
            files.flushFolder(folderPart(journalPath, Separators));
            return name;
        }
        if (problem != FileProblem::AlreadyExists) break;
    }
    return std::string();
}

// Whether `now` is what a write of `fresh` over `old` in place leaves when it is cut short,
// or when the putting back of `old` is: at every place the old or the new byte, and a
// length from the shorter to the longer. A power cut that writes the pages of the file in
// another order than they were written leaves such a file too.
bool tornBetween(const std::vector<std::uint8_t>& now, const std::vector<std::uint8_t>& old,
                 const std::vector<std::uint8_t>& fresh) {
    if (now.size() < std::min(old.size(), fresh.size()) ||
        now.size() > std::max(old.size(), fresh.size()))
        return false;
    for (std::size_t i = 0; i < now.size(); ++i) {
        const bool fromOld = i < old.size() && now[i] == old[i];
        const bool fromFresh = i < fresh.size() && now[i] == fresh[i];
        if (!fromOld && !fromFresh) return false;
    }
    return true;
}

// Mends what one journal shows, when it can prove that it belongs to the last write of the
// file `track` describes; otherwise the journal is set aside and the file left as it is.
void recoverJournal(const FileSystem& files, const FileFacts& track, const std::string& journalPath,
                    const KeepOldBytes& keepCurrent, const LooksWhole& looksWhole,
                    Recovery& recovery) {
    NameFacts name;
    if (lookAtName(journalPath, name) != FileProblem::None || !name.exists) return;
    recovery.journalFound = true;
    const auto stray = [&](const std::string& why, bool savedSince) {
        recovery.strayJournal = journalPath;
        recovery.strayWhy = why;
        recovery.replacedSince = savedSince;
        // One that cannot be moved stays, and the next write that needs its name says so.
        if (name.movable) recovery.setAsideAs = setAside(files, journalPath);
    };
    if (!name.regular && !name.link) {
        // A folder, a pipe: in the way of every write in place.
        recovery.problem = FileProblem::AlreadyExists;
        recovery.blockingName = journalPath;
        return;
    }
    // The tool makes its journal as a regular file of the user who writes the track: a
    // link, or another user's file, is nobody's journal of this track. Anyone can compute
    // the journal's check, so it tells only that a journal is whole, never whose it is.
    if (name.link) return stray("it is a link", false);
    if (!name.mine && !sameOwner(name, track))
        return stray("it belongs to user " + name.ownerName, false);

    std::vector<std::uint8_t> bytes;
    FileProblem problem = readWhole(journalPath, bytes);
    if (problem == FileProblem::NotFound) return;
    Journal journal;
    if (problem != FileProblem::None || !parseJournal(bytes, journal)) {
        // A journal that is not whole was cut short (or garbled by a power cut) before it
        // was flushed, and so before a byte of the file was written: it goes.
        problem = files.removeName(journalPath);
        if (problem != FileProblem::None && problem != FileProblem::NotFound) {
            recovery.problem = FileProblem::AlreadyExists;
            recovery.blockingName = journalPath;
        }
        return;
    }
    const std::string trackName = track.target.substr(fileNameStart(track.target, Separators));
    if (journal.name != trackName) return stray("it names " + journal.name, false);
    // Gone, or another file in its place: what another program made since the crash is not
    // ours to undo.
    if (!track.exists) return stray("the track was removed since", true);
    const bool sameFile =
        track.id.number == journal.fileNumber &&
        (journal.created == 0 || track.created == 0 || journal.created == track.created);
    if (!sameFile) return stray("the track was saved as a new file since", true);

    std::vector<std::uint8_t> now;
    problem = readWhole(track.target, now);
    if (problem != FileProblem::None) {
        recovery.problem = problem;
        return;
    }
    if (now != journal.oldBytes && now != journal.newBytes) {
        // Bytes that are no whole file, in a file last written after the journal was made,
        // are what a power cut leaves of pages that were not yet flushed.
        const bool torn = tornBetween(now, journal.oldBytes, journal.newBytes);
        const bool damaged =
            !torn && looksWhole && !looksWhole(now) &&
            (journal.modified == 0 || track.modified == 0 || track.modified >= journal.modified);
        if (!torn && !damaged) return stray("the track was saved in place since", true);
        if (keepCurrent && !keepCurrent(now)) {
            recovery.problem = FileProblem::IoError;
            recovery.currentNotKept = true;
            recovery.blockingName = journalPath;
            return;
        }
        FileHandle file;
        problem = files.openForUpdate(track.target, file);
        if (problem == FileProblem::None)
            problem =
                overwrite(files, file.get(), journal.oldBytes.data(), journal.oldBytes.size());
        if (problem != FileProblem::None) {
            recovery.problem = problem;
            recovery.blockingName = journalPath;
            return;
        }
        recovery.putBack = true;
    }
    files.removeName(journalPath);
}

}  // namespace

bool fileExists(const std::string& path) {
    FileHandle file(openForReading(path));
    return static_cast<bool>(file);
}

namespace detail {
FileProblem readAll(NativeHandle file, std::vector<std::uint8_t>& bytes) {
    const std::int64_t length = fileLength(file);
    if (length < 0) return FileProblem::IoError;
    bytes.resize(static_cast<std::size_t>(length));
    const std::int64_t got = readBytes(file, bytes.data(), length);
    bytes.resize(static_cast<std::size_t>(got));
    return got == length ? FileProblem::None : FileProblem::IoError;
}

FileProblem rewind(NativeHandle file) {
    return rewindFile(file) ? FileProblem::None : FileProblem::IoError;
}

FileProblem compareFrom(NativeHandle file, const std::uint8_t* bytes, std::size_t count,
                        bool& holds) {
    constexpr std::size_t Piece = 64 * 1024;
    std::uint8_t piece[Piece];
    holds = true;
    for (std::size_t done = 0; done < count && holds;) {
        const auto wanted = static_cast<std::int64_t>(std::min(Piece, count - done));
        const std::int64_t got = readBytes(file, piece, wanted);
        if (got < 0) return FileProblem::IoError;
        holds =
            got == wanted && std::memcmp(piece, bytes + done, static_cast<std::size_t>(got)) == 0;
        done += static_cast<std::size_t>(got);
    }
    return FileProblem::None;
}

std::string randomName() {
    // Uniqueness comes from the exclusive creation; the random letters only keep the
    // name from being guessed in advance, or shared by two writers that start together.
    static std::uint64_t state = [] {
        std::random_device entropy;
        static const int here = 0;
        return (static_cast<std::uint64_t>(entropy()) << 32) ^ entropy() ^
               static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&here));
    }();
    state +=
        0x9E3779B97F4A7C15ull +
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::uint64_t random = state;  // splitmix64
    random = (random ^ (random >> 30)) * 0xBF58476D1CE4E5B9ull;
    random = (random ^ (random >> 27)) * 0x94D049BB133111EBull;
    random ^= random >> 31;

    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = RandomPrefix;
    for (std::size_t i = 0; i < RandomLength; ++i) {
        name += letters[random % 36];
        random /= 36;
    }
    return name + RandomSuffix;
}

std::uint64_t lockOffsetOf(const std::string& utf8Name) {
    // Far from the start, where nothing will ever be read, and within what every system's
    // record locks can reach.
    return (std::uint64_t{1} << 40) + (foldedHash(utf8Name) & ((std::uint64_t{1} << 40) - 1));
}
}  // namespace detail

const char* describe(FileProblem problem) {
    switch (problem) {
        case FileProblem::None:
            return "no problem";
        case FileProblem::NotFound:
            return "not found";
        case FileProblem::NotRegularFile:
            return "not a regular file";
        case FileProblem::ReadOnly:
            return "read-only";
        case FileProblem::NoPermission:
            return "no permission to write";
        case FileProblem::FolderRefusesNewFiles:
            return "the folder refuses new files";
        case FileProblem::DiskFull:
            return "the disk is full";
        case FileProblem::HeldByAnotherProgram:
            return "held by another program";
        case FileProblem::AlreadyExists:
            return "a file of that name exists";
        case FileProblem::NameTooLong:
            return "the name is too long";
        case FileProblem::Changed:
            return "the file changed since it was read";
        case FileProblem::Interrupted:
            return "interrupted";
        case FileProblem::IoError:
            break;
    }
    return "an input/output error";
}

WriteNames writeNames(const std::string& path) {
    const std::size_t nameStart = fileNameStart(path, Separators);
    if (path.size() - nameStart > LongestPlainName) return hashedWriteNames(path);
    return {path + FreshSuffix, path + JournalSuffix};
}

WriteNames hashedWriteNames(const std::string& path) {
    const std::size_t nameStart = fileNameStart(path, Separators);
    const std::string stem =
        path.substr(0, nameStart) + ".tarvik-" + hex(foldedHash(path.substr(nameStart)), 16);
    return {stem + ".new", stem + ".journal"};
}

bool isOldTemporaryName(const std::string& fileName) {
    const std::string prefix = RandomPrefix;
    const std::string suffix = RandomSuffix;
    if (fileName.size() != prefix.size() + RandomLength + suffix.size() ||
        fileName.compare(0, prefix.size(), prefix) != 0 ||
        fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    // Only the letters randomName draws from: any other name is not one the tool gave.
    for (std::size_t i = prefix.size(); i < prefix.size() + RandomLength; ++i) {
        const char c = fileName[i];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

bool findStrangeFile(const FileFacts& file, bool lockFile, bool movableJournals, StrangeFile& found,
                     ToolNames toolNames) {
    const auto strange = [&](const std::string& path, const NameFacts& name) {
        found.path = path;
        const std::string whose = name.mine ? "" : " (user " + name.ownerName + "'s)";
        if (name.link)
            found.what = "is a link" + whose;
        else if (!name.regular)
            found.what = "is not a regular file" + whose;
        else
            found.what = "belongs to user " + name.ownerName;
        return true;
    };
    NameFacts name;
    if (lockFile || toolNames == ToolNames::LockFileOnly) {
        const std::string path = folderPart(file.target, Separators) + LockFileName;
        if (lookAtName(path, name) == FileProblem::None && name.exists &&
            (!name.regular || (!name.mine && !name.usable))) {
            found.lockFile = true;
            return strange(path, name);
        }
    }
    if (toolNames == ToolNames::LockFileOnly) return false;
    // The hashed names are only ever given to names too long for the suffix, and
    // writeNames gives those just them.
    {
        const WriteNames names = writeNames(file.target);
        if (nameTaken(names.fresh) && lookAtName(names.fresh, name) == FileProblem::None &&
            name.exists && (name.link || !name.mine))
            return strange(names.fresh, name);
        if (nameTaken(names.journal) && lookAtName(names.journal, name) == FileProblem::None &&
            name.exists && (name.link || !(name.mine || sameOwner(name, file))) &&
            !(movableJournals && name.movable))
            return strange(names.journal, name);
    }
    return false;
}

bool isToolFileName(const std::string& fileName) {
    const auto endsWith = [&](const std::string& end) {
        return fileName.size() > end.size() &&
               fileName.compare(fileName.size() - end.size(), end.size(), end) == 0;
    };
    return isOldTemporaryName(fileName) || endsWith(FreshSuffix) || endsWith(JournalSuffix) ||
           (fileName.rfind(".tarvik-", 0) == 0 && (endsWith(".new") || endsWith(".journal")));
}

bool parseJournal(const std::vector<std::uint8_t>& bytes, Journal& journal) {
    std::size_t at = 0;
    const auto line = [&](std::string& text) {
        const auto end = std::find(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end(),
                                   std::uint8_t{'\n'});
        if (end == bytes.end()) return false;
        text.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), end);
        at = static_cast<std::size_t>(end - bytes.begin()) + 1;
        return true;
    };
    const auto number = [&](const char* key, std::uint64_t& value) {
        std::string text;
        const std::string prefix = std::string(key) + " ";
        if (!line(text) || text.rfind(prefix, 0) != 0 || text.size() == prefix.size() ||
            text.size() > prefix.size() + 19)
            return false;
        value = 0;
        for (std::size_t i = prefix.size(); i < text.size(); ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
        }
        return true;
    };
    std::string magic;
    std::uint64_t nameLength = 0, oldSize = 0, newSize = 0;
    if (!line(magic)) return false;
    const bool bound = magic + "\n" == JournalMagic;
    if ((!bound && magic + "\n" != OldJournalMagic) || !number("name-length", nameLength) ||
        nameLength > bytes.size() - at)
        return false;
    journal.name.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(at + nameLength));
    at += nameLength;
    if (at >= bytes.size() || bytes[at] != '\n') return false;
    ++at;
    std::string check, blank;
    if (!number("file-number", journal.fileNumber)) return false;
    journal.created = 0;
    journal.size = -1;
    journal.modified = 0;
    if (bound) {
        std::uint64_t created = 0, size = 0, modified = 0;
        if (!number("created", created) || !number("size", size) || !number("modified", modified) ||
            created > INT64_MAX || size > INT64_MAX || modified > INT64_MAX)
            return false;
        journal.created = static_cast<std::int64_t>(created);
        journal.size = static_cast<std::int64_t>(size);
        journal.modified = static_cast<std::int64_t>(modified);
    }
    if (!number("old-size", oldSize) || !number("new-size", newSize)) return false;
    const std::size_t headerEnd = at;
    if (bound && static_cast<std::uint64_t>(journal.size) != oldSize) return false;
    if (!line(check) || !line(blank) || !blank.empty() || check.size() != 6 + 16 ||
        check.rfind("check ", 0) != 0 || oldSize > bytes.size() - at ||
        newSize != bytes.size() - at - oldSize)
        return false;
    std::uint64_t sum = contentHash(bytes.data(), headerEnd, 0x243F6A8885A308D3ull);
    sum = contentHash(bytes.data() + at, static_cast<std::size_t>(oldSize), sum);
    sum = contentHash(bytes.data() + at + oldSize, static_cast<std::size_t>(newSize), sum);
    if (check.substr(6) != hex(sum, 16)) return false;
    journal.oldBytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(at + oldSize));
    journal.newBytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at + oldSize), bytes.end());
    return true;
}

WriteResult writeFileSafely(const std::string& path, const std::uint8_t* data, std::size_t size,
                            const FileSystem& files, const Unchanged& unchanged) {
    FileFacts facts;
    const FileProblem problem = checkTarget(files, path, facts);
    if (problem != FileProblem::None) return failed(problem);
    return writeFileSafely(facts, data, size, files, unchanged);
}

WriteResult writeFileSafely(const FileFacts& facts, const std::uint8_t* data, std::size_t size,
                            const FileSystem& files, const Unchanged& unchanged, bool flushRename,
                            bool linkStops) {
    if (!facts.exists && unchanged.expected() && unchanged.readFrom.empty())
        return failed(FileProblem::Changed);
    const Rewrite job{files, facts, data, size, unchanged, flushRename};
    // What a new file cannot be given (a second name, encryption, compression, an access
    // list of its own) stays only when the file is rewritten where it is.
    if (facts.links > 1 || facts.encrypted || facts.compressed || facts.explicitAccess)
        return writeInPlace(job);

    const std::string fresh = writeNames(facts.target).fresh;
    bool identityLost = false;
    const FileProblem problem = writeFresh(
        files, fresh, {facts.exists ? &facts : nullptr, true, linkStops}, data, size, identityLost);
    if (identityLost) return writeInPlace(job);
    if (problem != FileProblem::None) return failed(problem);
    return replaceTarget(job, fresh);
}

FileProblem checkWritable(const std::string& path, const FileSystem& files, FileFacts* facts) {
    FileFacts found;
    return checkTarget(files, path, facts != nullptr ? *facts : found);
}

WriteResult writeNewFileSafely(const std::string& path, const std::uint8_t* data, std::size_t size,
                               const std::string& modelPath, const FileSystem& files) {
    FileFacts facts;
    FileProblem problem = files.inspect(path, facts);
    if (problem != FileProblem::None) return failed(problem);
    if (facts.exists) return failed(FileProblem::AlreadyExists);
    FileFacts model;
    const bool modelled = !modelPath.empty() &&
                          files.inspect(modelPath, model) == FileProblem::None && model.exists &&
                          model.regular;

    // A copy's new bytes wait under the name of the file it is a copy of, whose next load
    // takes away what a crash left of them.
    const bool besideModel =
        modelled && folderPart(model.target, Separators) == folderPart(facts.target, Separators);
    const std::string fresh = writeNames(besideModel ? model.target : facts.target).fresh;
    bool identityLost = false;
    problem =
        writeFresh(files, fresh, {modelled ? &model : nullptr, false}, data, size, identityLost);
    if (problem != FileProblem::None) return failed(problem);
    problem = files.placeNew(fresh, facts.target);
    if (problem != FileProblem::None) {
        removeOwn(files, fresh);
        return failed(problem);
    }
    // A copy made to protect a write must be there after a power cut before that write.
    problem = files.flushFolder(folderPart(facts.target, Separators));
    return problem == FileProblem::None ? done() : failed(problem);
}

Recovery recoverInterruptedWrite(const std::string& path, const FileSystem& files,
                                 const KeepOldBytes& keepCurrent, const LooksWhole& looksWhole) {
    FileFacts facts;
    if (files.inspect(path, facts) != FileProblem::None) return Recovery();
    return recoverInterruptedWrite(facts, files, keepCurrent, looksWhole);
}

Recovery recoverInterruptedWrite(const FileFacts& facts, const FileSystem& files,
                                 const KeepOldBytes& keepCurrent, const LooksWhole& looksWhole,
                                 RecoveryLooks looks) {
    Recovery recovery;
    // One name of each kind: the hashed names are only ever given to names too long for
    // the suffix, and writeNames gives those just them. Nearly always nothing is there,
    // which a look at the name tells; under Wine each such look reads the whole folder.
    const WriteNames names = writeNames(facts.target);
    if (nameTaken(names.journal)) {
        recovery.namesTaken = true;
        recoverJournal(files, facts, names.journal, keepCurrent, looksWhole, recovery);
    }
    if (looks == RecoveryLooks::JournalOnly) return recovery;
    // New bytes that never replaced the file: the file holds what it held. Only a
    // regular file of the user's own is the tool's; anything else stays where it is.
    NameFacts fresh;
    if (nameTaken(names.fresh)) {
        recovery.namesTaken = true;
        if (lookAtName(names.fresh, fresh) == FileProblem::None && fresh.regular && fresh.mine &&
            files.removeName(names.fresh) == FileProblem::None)
            recovery.freshRemoved = true;
    }
    return recovery;
}

FileProblem lockPath(const std::string& path, int waitMs, FileLock& lock, const FileSystem& files) {
    FileFacts facts;
    const FileProblem problem = files.inspect(path, facts);
    return problem == FileProblem::None ? files.lock(facts, waitMs, lock) : problem;
}

}  // namespace os
