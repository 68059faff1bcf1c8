// The crash walk, in the manner of SQLite's crash tests and ALICE: a write is stopped after
// every step of the file layer in turn, as a crash or a power cut would stop it, and the
// disk is then left as it may be found after it: with what was not flushed kept, lost, or
// garbled. The next load mends what it finds; the track must then hold exactly its old or
// its new bytes, no version the player had may be gone, and nothing may be left that the
// player must sort out. Every step of os::FileSystem is walked, through the list that
// defines it, so that a step added there is walked too.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "cli/arguments.h"
#include "cli/command_table.h"
#include "cli/commands.h"
#include "fixtures.h"
#include "os/content_hash.h"
#include "os/file_access.h"
#include "track/track_image.h"
#include "track/track_write.h"
#include "track/version_store.h"

namespace {

namespace fs = std::filesystem;
using os::FileProblem;

// A file's last write time to the full precision of the system: MinGW's filesystem keeps
// it to the second, and the write tells times apart far finer than that.
#ifdef _WIN32
using FileTime = FILETIME;
FileTime lastWriteTime(const std::string& path) {
    FILETIME time{};
    const HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, 7, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return time;
    GetFileTime(file, nullptr, nullptr, &time);
    CloseHandle(file);
    return time;
}
void setLastWriteTime(const std::string& path, const FileTime& time) {
    const HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 7, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    SetFileTime(file, nullptr, nullptr, &time);
    CloseHandle(file);
}
#else
using FileTime = timespec;
FileTime lastWriteTime(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mtim;
}
void setLastWriteTime(const std::string& path, const FileTime& time) {
    const timespec times[2] = {{0, UTIME_OMIT}, time};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}
#endif

struct Crash {};

// What the disk holds for certain: each file as its last flush left it, and each folder's
// names as its last flush left them. Files are objects, so that two names of one file (a
// hard link) share their bytes.
class Disk {
public:
    explicit Disk(const std::string& folder) : folder_(keyOf(folder)) {
        std::map<std::pair<std::uintmax_t, std::uintmax_t>, int> seen;
        for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
            if (!entry.is_regular_file() || ignored(entry.path())) continue;
            const std::string key = keyOf(entry.path().string());
            const auto identity = identityOf(entry.path());
            auto found = seen.find(identity);
            int object = found == seen.end() ? newObject(readFile(key)) : found->second;
            seen.emplace(identity, object);
            names_[key] = durableNames_[key] = object;
        }
    }

    // Wraps the steps of `files` that change what is on disk, so that the model follows.
    void watch(os::FileSystem& files) {
        for (auto* step : {&files.createExclusive, &files.createPrivate}) {
            *step = [this, real = *step](const std::string& path, os::FileHandle& file) {
                const FileProblem problem = real(path, file);
                if (problem == FileProblem::None && inside(path)) {
                    const int object = newObject({});
                    objects_[object].everFlushed = false;
                    nameOp(keyOf(path), object);
                    open_[file.get()] = {object, 0};
                }
                return problem;
            };
        }
        files.openForUpdate = [this, real = files.openForUpdate](const std::string& target,
                                                                 os::FileHandle& file) {
            const FileProblem problem = real(target, file);
            if (problem == FileProblem::None && inside(target))
                open_[file.get()] = {names_.at(keyOf(target)), 0};
            return problem;
        };
        files.write = [this, real = files.write](os::NativeHandle file, const std::uint8_t* data,
                                                 std::size_t size) {
            const FileProblem problem = real(file, data, size);
            const auto found = open_.find(file);
            if (found != open_.end()) {
                objects_[found->second.object].dirty.push_back({found->second.position, size});
                found->second.position += size;
            }
            return problem;
        };
        files.rewind = [this, real = files.rewind](os::NativeHandle file) {
            const auto found = open_.find(file);
            if (found != open_.end()) found->second.position = 0;
            return real(file);
        };
        files.endHere = [this, real = files.endHere](os::NativeHandle file) {
            const auto found = open_.find(file);
            if (found != open_.end()) objects_[found->second.object].resized = true;
            return real(file);
        };
        files.flush = [this, real = files.flush](os::NativeHandle file) {
            const FileProblem problem = real(file);
            const auto found = open_.find(file);
            if (problem == FileProblem::None && found != open_.end()) {
                Object& object = objects_[found->second.object];
                object.durable = currentBytes(found->second.object);
                object.everFlushed = true;
                object.dirty.clear();
                object.resized = false;
            }
            return problem;
        };
        const auto move = [this](const std::string& from, const std::string& to) {
            if (!inside(from) || !inside(to)) return;
            nameOp(keyOf(to), names_.at(keyOf(from)));
            nameOp(keyOf(from), NoObject);
        };
        files.replace = [move, real = files.replace](const std::string& from,
                                                     const std::string& to) {
            const FileProblem problem = real(from, to);
            if (problem == FileProblem::None) move(from, to);
            return problem;
        };
        files.placeNew = [move, real = files.placeNew](const std::string& from,
                                                       const std::string& to) {
            const FileProblem problem = real(from, to);
            if (problem == FileProblem::None) move(from, to);
            return problem;
        };
        for (auto* step : {&files.remove, &files.removeName}) {
            *step = [this, real = *step](const std::string& path) {
                const FileProblem problem = real(path);
                if (problem == FileProblem::None && inside(path)) nameOp(keyOf(path), NoObject);
                return problem;
            };
        }
        files.appendTo = [this, real = files.appendTo](const std::string& path,
                                                       const std::uint8_t* data, std::size_t size) {
            const std::string key = keyOf(path);
            const bool made = names_.count(key) == 0;
            const std::size_t at = made ? 0 : readFile(key).size();
            const FileProblem problem = real(path, data, size);
            if (problem == FileProblem::None && inside(path)) {
                if (made) {
                    const int object = newObject({});
                    objects_[object].everFlushed = false;
                    nameOp(key, object);
                }
                objects_[names_.at(key)].dirty.push_back({at, size});
            }
            return problem;
        };
        files.flushFolder = [this, real = files.flushFolder](const std::string& folder) {
            const FileProblem problem = real(folder);
            if (problem == FileProblem::None) {
                const fs::path flushed = fs::path(keyOf(folder) + "/").parent_path();
                const auto in = [&](const std::string& key) {
                    return fs::path(key).parent_path() == flushed;
                };
                for (auto it = durableNames_.begin(); it != durableNames_.end();)
                    it = in(it->first) ? durableNames_.erase(it) : std::next(it);
                for (const auto& [key, object] : names_)
                    if (in(key)) durableNames_[key] = object;
                pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                              [&](const auto& op) { return in(op.first); }),
                               pending_.end());
            }
            return problem;
        };
    }

    // What a crash leaves on disk, put in the folder's place. Reordered: of the names made,
    // moved and removed since the folder's last flush, those in `survivors` (a bit each, in
    // their order) reached the disk and the others did not, as a file system that writes a
    // folder's changes out of order may leave them.
    enum class After { Kept, Lost, Garbled, NamesKeptDataLost, Reordered };
    std::size_t pendingNameChanges() const { return pending_.size(); }
    void crash(After after, unsigned survivors = 0) {
        std::map<std::string, int> names = after == After::Lost ? durableNames_ : names_;
        if (after == After::Reordered) {
            names = durableNames_;
            for (std::size_t i = 0; i < pending_.size(); ++i) {
                if ((survivors & (1u << i)) == 0) continue;
                if (pending_[i].second == NoObject)
                    names.erase(pending_[i].first);
                else
                    names[pending_[i].first] = pending_[i].second;
            }
        }
        std::map<int, Bytes> contents;
        // A file's time stays with it, as the file system keeps it with its other facts.
        std::map<int, FileTime> times;
        for (const auto& [key, object] : names_) {
            contents[object] = readFile(key);
            times[object] = lastWriteTime(key);
        }
        for (auto& [object, bytes] : contents) {
            const Object& known = objects_[object];
            const bool unflushed = !known.dirty.empty() || known.resized;
            if (!unflushed) continue;
            if (after == After::Lost || after == After::NamesKeptDataLost)
                bytes = known.everFlushed ? known.durable : Bytes();
            if (after == After::Garbled)
                for (const auto& [at, size] : known.dirty)
                    for (std::size_t i = at; i < at + size && i < bytes.size(); ++i)
                        bytes[i] ^= 0x5a;
        }
        // A name that still leads to its file keeps that file (its number, its other
        // names); the rest is made anew.
        std::vector<std::string> gone;
        for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
            if (!entry.is_regular_file() || ignored(entry.path())) continue;
            const std::string key = keyOf(entry.path().string());
            const auto wanted = names.find(key);
            const auto now = names_.find(key);
            if (wanted == names.end() || now == names_.end() || wanted->second != now->second)
                gone.push_back(key);
        }
        for (const std::string& key : gone) fs::remove(key);
        std::map<int, std::string> written;
        for (const auto& [key, object] : names) {
            if (written.count(object) != 0) {
                if (!fs::exists(key)) fs::create_hard_link(written[object], key);
                continue;
            }
            fs::create_directories(fs::path(key).parent_path());
            const auto content = contents.find(object);
            writeFile(key, content != contents.end()      ? content->second
                           : objects_[object].everFlushed ? objects_[object].durable
                                                          : Bytes());
            const auto time = times.find(object);
            if (time != times.end()) setLastWriteTime(key, time->second);
            written[object] = key;
        }
    }

private:
    static constexpr int NoObject = -1;

    // A name made, moved or removed (NoObject), and kept until the folder's next flush.
    void nameOp(const std::string& key, int object) {
        if (object == NoObject)
            names_.erase(key);
        else
            names_[key] = object;
        pending_.push_back({key, object});
    }

    struct Object {
        Bytes durable;
        bool everFlushed = true;
        std::vector<std::pair<std::size_t, std::size_t>> dirty;  // written since the flush
        bool resized = false;
    };
    struct OpenFile {
        int object = 0;
        std::size_t position = 0;
    };

    static bool ignored(const fs::path& path) { return path.filename() == os::LockFileName; }
    static std::pair<std::uintmax_t, std::uintmax_t> identityOf(const fs::path& path) {
        os::FileFacts facts;
        os::systemFiles().inspect(path.string(), facts);
        return {facts.id.device, facts.id.number};
    }
    // One spelling for every name of a file in the folder: the file layer hands its steps
    // full paths, on Windows in extended form ("\\?\C:\...").
    static std::string keyOf(std::string path) {
        if (path.rfind("\\\\?\\", 0) == 0) path.erase(0, 4);
        std::string key = fs::absolute(path).lexically_normal().string();
#ifdef _WIN32
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
#endif
        return key;
    }
    bool inside(const std::string& path) const {
        const std::string key = keyOf(path);
        return key.size() > folder_.string().size() && key.rfind(folder_.string(), 0) == 0;
    }
    int newObject(Bytes durable) {
        const int object = static_cast<int>(objects_.size());
        objects_[object].durable = std::move(durable);
        return object;
    }
    Bytes currentBytes(int object) const {
        for (const auto& [key, named] : names_)
            if (named == object) return readFile(key);
        return objects_.at(object).durable;
    }

    fs::path folder_;
    std::map<int, Object> objects_;
    std::map<std::string, int> names_;
    std::map<std::string, int> durableNames_;
    std::vector<std::pair<std::string, int>> pending_;
    std::map<os::NativeHandle, OpenFile> open_;
};

// Every step of the file layer counted, and the process stopped after the chosen one.
struct Stopper {
    int stopAfter = 0;
    int steps = 0;
    void wrap(os::FileSystem& files) {
#define TARVIK_STOPPABLE(name, signature) stoppable(files.name);
        TARVIK_FILE_SYSTEM_STEPS(TARVIK_STOPPABLE)
#undef TARVIK_STOPPABLE
    }
    template <typename Result, typename... Args>
    void stoppable(std::function<Result(Args...)>& step) {
        step = [this, real = step](Args... args) -> Result {
            if constexpr (std::is_void_v<Result>) {
                real(std::forward<Args>(args)...);
                stepDone();
            } else {
                Result result = real(std::forward<Args>(args)...);
                stepDone();
                return result;
            }
        };
    }
    void stepDone() {
        if (++steps == stopAfter) throw Crash{};
    }
};

// What the command line prints is not what the walk looks at.
struct Quiet {
    Quiet() {
        std::fflush(stdout);
        std::fflush(stderr);
#ifdef _WIN32
        out = _dup(1);
        err = _dup(2);
        FILE* null = std::fopen("NUL", "w");
        _dup2(_fileno(null), 1);
        _dup2(_fileno(null), 2);
        std::fclose(null);
#else
        out = ::dup(1);
        err = ::dup(2);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::close(null);
#endif
    }
    ~Quiet() {
        std::fflush(stdout);
        std::fflush(stderr);
#ifdef _WIN32
        _dup2(out, 1);
        _dup2(err, 2);
        _close(out);
        _close(err);
#else
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::close(out);
        ::close(err);
#endif
    }
    int out = -1;
    int err = -1;
};

constexpr std::int32_t Offset = 300;

Bytes resetOf(const Bytes& track) {
    Bytes reset = slice(track, 0, Offset);
    Bytes block(RecordsBlockSize, 0);
    for (int word = 0; word < 7; ++word) setWord(block, 2 * word, ResetLapTime);
    reset.insert(reset.end(), block.begin(), block.end());
    return reset;
}

// The names the safe write gives its own files, anywhere under the folder.
std::vector<std::string> toolFilesUnder(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (os::isToolFileName(entry.path().filename().string()))
            found.push_back(entry.path().string());
    return found;
}

// One write of the command line to walk: the files it starts from, its arguments, and the
// bytes that must survive it somewhere.
struct Scenario {
    const char* name;
    std::vector<std::string> args;  // TRACK stands for the track
    bool hardLinked;                // a second name of the track: rewritten in place
    bool copyBefore;                // an earlier copy, monza.trk.1.bak, holds the original
    bool trackReset;                // the track holds its reset bytes at the start
    bool versionBefore;             // the store holds the original as the track's version
    bool otherVersionLater;         // and another version, kept after it
};

int runCommand(const Scenario& scenario, const std::string& track, const os::FileSystem& files,
               const std::string& store) {
    std::vector<std::string> args;
    for (const std::string& arg : scenario.args) args.push_back(arg == "TRACK" ? track : arg);
    const cli::Parsed parsed = cli::parseArguments(args);
    const std::string& command = args.front();
    Quiet quiet;
    const cli::Setting setting{files, store};
    if (command == "reset") return cli::runReset(parsed.request, setting);
    if (command == "undo") return cli::runUndo(parsed.request, setting);
    if (command == "restore") return cli::runRestore(parsed.request, setting);
    return cli::runRestoreGhost(parsed.request, setting);
}

// Every file's bytes under the folder, the store of versions included; but those `except`.
std::set<Bytes> contentsIn(const std::string& folder, const std::set<std::string>& except = {}) {
    std::set<Bytes> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().filename() != os::LockFileName &&
            except.count(entry.path().string()) == 0)
            found.insert(readFile(entry.path().string()));
    return found;
}

std::string decimal(std::uint64_t value) { return std::to_string(value); }

// A journal in the tool's own form, with the check that anyone can work out: what another
// program, or another user, may plant beside a track.
Bytes journalOf(const std::string& name, std::uint64_t fileNumber, std::int64_t created,
                const Bytes& oldBytes, const Bytes& newBytes) {
    std::string head = "tarvik-journal 2\nname-length " + decimal(name.size()) + "\n" + name +
                       "\nfile-number " + decimal(fileNumber) + "\ncreated " +
                       decimal(static_cast<std::uint64_t>(created)) + "\nsize " +
                       decimal(oldBytes.size()) + "\nmodified 0\nold-size " +
                       decimal(oldBytes.size()) + "\nnew-size " + decimal(newBytes.size()) + "\n";
    std::uint64_t sum =
        os::contentHash(reinterpret_cast<const std::uint8_t*>(head.data()), head.size());
    sum = os::contentHash(oldBytes.data(), oldBytes.size(), sum);
    sum = os::contentHash(newBytes.data(), newBytes.size(), sum);
    char check[17];
    std::snprintf(check, sizeof check, "%016llx", static_cast<unsigned long long>(sum));
    head += "check " + std::string(check) + "\n\n";
    Bytes journal(head.begin(), head.end());
    journal.insert(journal.end(), oldBytes.begin(), oldBytes.end());
    journal.insert(journal.end(), newBytes.begin(), newBytes.end());
    return journal;
}

// The journal beside `track` made again for the file that now has the track's name, as if
// that file had got the number of the one the journal was made for.
void bindJournalToNewFile(const std::string& track) {
    const std::string path = os::writeNames(track).journal;
    if (!fs::exists(path)) return;
    os::Journal journal;
    if (!os::parseJournal(readFile(path), journal)) return;  // cut short: never applied
    os::FileFacts facts;
    ASSERT_EQ(os::systemFiles().inspect(track, facts), FileProblem::None);
    writeFile(path, journalOf(journal.name, facts.id.number, journal.created, journal.oldBytes,
                              journal.newBytes));
}

// What the game saves over a track after a race: its bytes before the records block, and
// records of its own.
Bytes gameSaveOf(const Bytes& track) {
    Bytes saved = slice(track, 0, Offset);
    Bytes block(RecordsBlockSize, 0);
    for (int word = 0; word < 7; ++word) setWord(block, 2 * word, 4321 + word);
    saved.insert(saved.end(), block.begin(), block.end());
    return saved;
}

TEST(CrashWalk, EveryStepOfEveryWritePathStoppedLeavesTheOldOrTheNewTrack) {
    const Scenario scenarios[] = {
        {"reset, replacing the track", {"reset", "TRACK"}, false, false, false, false, false},
        {"reset, in place", {"reset", "TRACK"}, true, false, false, false, false},
        {"reset making a new copy",
         {"reset", "--backup", "TRACK"},
         false,
         false,
         false,
         false,
         false},
        // The track was put back from the store: the reset keeps it again.
        {"reset of a track held as a version", {"reset", "TRACK"}, false, false, false, true, true},
        {"undo with its copy", {"undo", "TRACK"}, false, true, true, false, false},
        {"undo with its copy, in place", {"undo", "TRACK"}, true, true, true, false, false},
        {"restore of a version",
         {"restore", "--to", "first", "TRACK"},
         false,
         false,
         true,
         true,
         false},
        {"restore of a version, in place",
         {"restore", "--to", "first", "TRACK"},
         true,
         false,
         true,
         true,
         false},
    };
    const Disk::After afters[] = {Disk::After::Kept, Disk::After::Lost, Disk::After::Garbled,
                                  Disk::After::NamesKeptDataLost};
    const char* const afterNames[] = {"kept", "lost", "garbled", "names kept, data lost"};
    // What the game does between the crash and the next load: nothing; it saves the track
    // after a race in place; or it saves it as a new file that has the old one's number.
    enum class Between { Nothing, SavedInPlace, SavedAsNewFile };
    const std::pair<Between, const char*> betweens[] = {
        {Between::SavedInPlace, ", then the game saved it in place"},
        {Between::SavedAsNewFile, ", then the game saved it as a new file with the old number"},
    };
    const Bytes original = makeTrack(Offset, Offset + RecordsBlockSize + 77, 3);
    const Bytes reset = resetOf(original);
    const Bytes other = makeTrack(Offset, Offset + RecordsBlockSize + 50, 5);

    for (const Scenario& scenario : scenarios) {
        ScratchDir dir;
        const std::string track = dir.file("monza.trk");
        const std::string store = dir.file("versions");
        const auto setUp = [&] {
            for (const auto& entry : fs::directory_iterator(dir.path))
                if (entry.path().filename() != os::LockFileName) fs::remove_all(entry.path());
            writeFile(track, scenario.trackReset ? reset : original);
            if (scenario.hardLinked) fs::create_hard_link(track, dir.file("second-name.trk"));
            if (scenario.copyBefore) writeFile(track + ".1.bak", original);
            os::FileFacts facts;
            ASSERT_EQ(os::systemFiles().inspect(track, facts), os::FileProblem::None);
            const TrackVersions versions = trackVersions(store, facts.target);
            const auto keep = [&](const Bytes& bytes, std::int64_t time) {
                const std::string hash = versionHash(bytes.data(), bytes.size());
                ASSERT_EQ(
                    keepVersion(versions, bytes.data(), bytes.size(), hash, os::systemFiles()),
                    os::FileProblem::None);
                LogEntry entry;
                entry.time = time;
                entry.before = hash;
                ASSERT_EQ(logWrite(versions, entry, os::systemFiles()), os::FileProblem::None);
                os::touchFile(versionPath(versions, hash), time);
            };
            if (scenario.versionBefore) keep(original, 1'797'000'000);
            if (scenario.otherVersionLater) keep(other, 1'797'000'100);
        };
        const Bytes before = scenario.trackReset ? reset : original;
        const Bytes after = scenario.trackReset ? original : reset;
        // What the player has before the write, and must find somewhere after any crash:
        // the track as it was (a version, or a copy) and the copies.
        std::set<Bytes> kept = {before};
        if (scenario.copyBefore || scenario.versionBefore) kept.insert(original);
        if (scenario.otherVersionLater) kept.insert(other);

        setUp();
        Stopper counter;
        os::FileSystem counted = os::systemFiles();
        counter.wrap(counted);
        ASSERT_EQ(runCommand(scenario, track, counted, store), 0) << scenario.name;
        ASSERT_EQ(readFile(track), after) << scenario.name;
        const int steps = counter.steps;
        ASSERT_GT(steps, 5) << scenario.name;

        for (int stopAfter = 1; stopAfter <= steps; ++stopAfter) {
            // The unflushed changes of names reach the disk in any order: each subset of
            // them is tried once their number is known.
            unsigned subsets = 1;
            // The kinds of crash, then the game's saves after a crash that kept everything.
            for (unsigned variant = 0; variant < std::size(afters) + subsets - 1 + 2; ++variant) {
                const unsigned saves = std::size(afters) + subsets - 1;
                const Between between =
                    variant < saves ? Between::Nothing : betweens[variant - saves].first;
                const bool reordered = variant >= std::size(afters) && variant < saves;
                const unsigned survivors = variant - std::size(afters) + 1;
                const std::string where =
                    std::string(scenario.name) + ", stopped after step " +
                    std::to_string(stopAfter) + " of " + std::to_string(steps) + ", unflushed " +
                    (reordered ? "names, these reached the disk: " + std::to_string(survivors)
                     : variant >= saves
                         ? std::string(afterNames[0]) + betweens[variant - saves].second
                         : std::string(afterNames[variant]));
                setUp();
                Disk disk(dir.path.string());
                os::FileSystem files = os::systemFiles();
                disk.watch(files);
                Stopper stopper;
                stopper.stopAfter = stopAfter;
                stopper.wrap(files);
                bool crashed = false;
                try {
                    runCommand(scenario, track, files, store);
                } catch (const Crash&) {
                    crashed = true;
                }
                ASSERT_TRUE(crashed) << where;
                // Every proper subset but none (Lost) and all (Kept).
                if (between == Between::Nothing) subsets = (1u << disk.pendingNameChanges()) - 1;
                disk.crash(reordered                     ? Disk::After::Reordered
                           : between != Between::Nothing ? Disk::After::Kept
                                                         : afters[variant],
                           survivors);
                Bytes saved;
                std::set<Bytes> keptElsewhere;
                if (between != Between::Nothing) {
                    // The track's names hold what the game then saves over.
                    const std::set<Bytes> present =
                        contentsIn(dir.path.string(), {track, dir.file("second-name.trk")});
                    for (const Bytes& version : kept)
                        if (present.count(version) != 0) keptElsewhere.insert(version);
                    saved = gameSaveOf(readFile(track));
                    if (between == Between::SavedAsNewFile) {
                        fs::remove(track);
                        writeFile(track, saved);
                        bindJournalToNewFile(track);
                    } else {
                        writeFile(track, saved);
                    }
                }

                // The next load mends what it finds.
                AppState app;
                app.trackPath = track;
                app.ghostPath = deriveGhostPath(track);
                app.versionsRoot = store;
                const Bytes found = readFile(track);
                loadTrack(app);
                const Bytes now = readFile(track);
                // What the load wrote over is kept as a version first.
                if (now != found) {
                    EXPECT_EQ(contentsIn(dir.path.string()).count(found), 1u)
                        << where << ": the mended bytes are not kept";
                }
                if (between != Between::Nothing) {
                    // The game's save stays as it is, whatever the crash left beside it, and
                    // what was kept elsewhere is kept still.
                    EXPECT_EQ(now, saved) << where;
                    EXPECT_EQ(toolFilesUnder(dir.path.string()), std::vector<std::string>{})
                        << where;
                    const std::set<Bytes> present = contentsIn(dir.path.string());
                    for (const Bytes& version : keptElsewhere) {
                        EXPECT_EQ(present.count(version), 1u) << where << ": a version is gone";
                    }
                    continue;
                }
                EXPECT_TRUE(now == before || now == after) << where;
                EXPECT_EQ(toolFilesUnder(dir.path.string()), std::vector<std::string>{}) << where;
                const std::set<Bytes> present = contentsIn(dir.path.string());
                for (const Bytes& version : kept)
                    EXPECT_EQ(present.count(version), 1u) << where << ": a version is gone";
                if (scenario.hardLinked) {
                    EXPECT_EQ(readFile(dir.file("second-name.trk")), now) << where;
                }
                // Once the track holds the new bytes, Ctrl+Z and restore --to newest go back
                // to those before, whether the write's line reached the log or not.
                if (now == after) {
                    os::FileFacts facts;
                    ASSERT_EQ(os::systemFiles().inspect(track, facts), os::FileProblem::None);
                    const UndoChoice undo = chooseUndo(trackVersions(store, facts.target),
                                                       versionHash(now.data(), now.size()));
                    EXPECT_TRUE(undo.found) << where;
                    EXPECT_EQ(undo.write.before, versionHash(before.data(), before.size()))
                        << where;
                }
            }
        }
    }
}

// A journal beside a track that its last write did not make, planted by another program
// or user: never applied, the track left as it is and the journal set aside and named,
// and nothing of it taken into the store.
TEST(CrashWalk, AJournalTheTracksLastWriteDidNotMakeIsNeverApplied) {
    const Bytes track = makeTrack(Offset, Offset + RecordsBlockSize + 77, 3);
    const std::string script = "#!/bin/sh\necho planted\n";
    const Bytes never(script.begin(), script.end());
    const Bytes hill = makeTrack(Offset, Offset + RecordsBlockSize + 5, 9);
    enum class Kind { Regular, OtherOwner, Link };
    struct Row {
        const char* name;
        std::string journalName;  // "" : the track's own
        bool otherNumber;
        Kind kind;
        const char* why;
    };
    const Row rows[] = {
        {"another track's", "hill.trk", false, Kind::Regular, "it names hill.trk"},
        {"with a forged check", "", false, Kind::Regular, "saved in place since"},
        {"with another file number", "", true, Kind::Regular, "saved as a new file since"},
        {"of another owner", "", false, Kind::OtherOwner, "belongs to user"},
        {"a link", "", false, Kind::Link, "it is a link"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
#ifdef _WIN32
        if (row.kind != Kind::Regular) continue;  // owners and links of POSIX
#else
        if (row.kind == Kind::OtherOwner && ::geteuid() != 0) continue;
#endif
        ScratchDir dir;
        const std::string path = dir.file("monza.trk");
        const std::string store = dir.file("versions");
        writeFile(path, track);
        os::FileFacts facts;
        ASSERT_EQ(os::systemFiles().inspect(path, facts), FileProblem::None);
        const Bytes journal =
            journalOf(row.journalName.empty() ? "monza.trk" : row.journalName,
                      facts.id.number + (row.otherNumber ? 1 : 0), facts.created, never, hill);
        const std::string journalPath = os::writeNames(facts.target).journal;
        if (row.kind == Kind::Link) {
            writeFile(dir.file("elsewhere"), journal);
            fs::create_symlink(dir.file("elsewhere"), journalPath);
        } else {
            writeFile(journalPath, journal);
        }
#ifndef _WIN32
        if (row.kind == Kind::OtherOwner) {
            ASSERT_EQ(::chown(journalPath.c_str(), 65534, -1), 0);
        }
#endif
        AppState app;
        app.trackPath = path;
        app.ghostPath = deriveGhostPath(path);
        app.versionsRoot = store;
        loadTrack(app);
        EXPECT_EQ(readFile(path), track);
        EXPECT_EQ(app.mended.strayJournal, "monza.trk.tarvik-journal");
        EXPECT_NE(app.mended.strayWhy.find(row.why), std::string::npos) << app.mended.strayWhy;
        EXPECT_EQ(app.mended.setAsideAs, "monza.trk.tarvik-journal.set-aside");
        EXPECT_FALSE(app.mended.oldBytesBack);
        EXPECT_EQ(toolFilesUnder(dir.path.string()), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(store)) << "nothing of the journal is a version";
        // The next write goes through, and finds nothing more to mend.
        app.mended = MendedWrite();
        resetRecords(app);
        EXPECT_TRUE(app.lastWriteOk);
        EXPECT_FALSE(app.mended);
    }
}

}  // namespace
