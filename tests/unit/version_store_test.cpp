#include "track/version_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fixtures.h"
#include "os/file_access.h"
#include "os/user_folders.h"

namespace {

constexpr std::int64_t Day = 86400;  // seconds

// Noon of the local day of a fixed moment, so that whole days before it stay within their
// local day whatever the machine's time zone and its summer time.
std::int64_t localNoon() {
    const std::int64_t moment = 1'797'000'000;                       // December 2026
    const std::string clock = os::localTimeText(moment).substr(11);  // "HH:MM:SS"
    const std::int64_t intoDay = std::stoll(clock.substr(0, 2)) * 3600 +
                                 std::stoll(clock.substr(3, 2)) * 60 + std::stoll(clock.substr(6));
    return moment - intoDay + 12 * 3600;
}

// A version as a test keeps it: its name (the track's letter and how many days ago it
// was kept, "a40"), its size, and whether its line reached the log.
struct Kept {
    std::string name;
    int age = 0;  // days before now
    int size = 100;
    bool logged = true;
};

// One version a day of track `track`, from `oldest` days ago to `newest`, oldest first;
// `perDay` of them a day, named "a3", "a3.2", "a3.3"...
std::vector<Kept> daily(char track, int oldest, int newest, int perDay = 1) {
    std::vector<Kept> kept;
    for (int age = oldest; age >= newest; --age)
        for (int i = 1; i <= perDay; ++i)
            kept.push_back({std::string(1, track) + std::to_string(age) +
                                (i == 1 ? "" : "." + std::to_string(i)),
                            age});
    return kept;
}

std::vector<Kept> operator+(std::vector<Kept> a, const std::vector<Kept>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The bytes of a named version: the name, then filler up to its size.
Bytes bytesOf(const Kept& kept) {
    Bytes bytes(kept.name.begin(), kept.name.end());
    bytes.resize(static_cast<std::size_t>(kept.size), '.');
    return bytes;
}

// A store holding the versions, kept in the order given, each track's folder as a write
// makes it; and the names of the versions found there afterwards.
struct Store {
    ScratchDir dir;
    std::string root = dir.file("versions");
    std::map<std::string, std::string> nameOf;  // hash -> name

    TrackVersions of(char track) const {
        return trackVersions(root, dir.file(std::string(1, track) + ".trk"));
    }

    void keep(const std::vector<Kept>& versions, std::int64_t now) {
        const os::FileSystem& files = os::systemFiles();
        for (std::size_t i = 0; i < versions.size(); ++i) {
            const Kept& kept = versions[i];
            const Bytes bytes = bytesOf(kept);
            const std::string hash = versionHash(bytes.data(), bytes.size());
            nameOf[hash] = kept.name;
            const TrackVersions track = of(kept.name[0]);
            ASSERT_EQ(keepVersion(track, bytes.data(), bytes.size(), hash, files),
                      os::FileProblem::None);
            if (!kept.logged) continue;
            LogEntry entry;
            // A minute apart in the order kept, all within their day.
            entry.time = now - kept.age * Day - 6 * 3600 + static_cast<std::int64_t>(i) * 60;
            entry.action = "reset";
            entry.origin = "window";
            entry.sizeBefore = kept.size;
            entry.before = hash;
            ASSERT_EQ(logWrite(track, entry, files), os::FileProblem::None);
            // Its file was written when it was kept.
            os::touchFile(versionPath(track, hash), entry.time);
        }
    }

    std::set<std::string> names() const {
        std::set<std::string> found;
        for (char track : {'a', 'b'}) {
            std::vector<os::FolderEntry> entries;
            os::listFolder(of(track).folder, entries);
            for (const os::FolderEntry& entry : entries) {
                const auto known = nameOf.find(entry.name.substr(0, 16));
                if (known != nameOf.end() && entry.name.size() == 20) found.insert(known->second);
            }
        }
        return found;
    }
};

std::set<std::string> namesOf(const std::vector<Kept>& versions) {
    std::set<std::string> names;
    for (const Kept& kept : versions) names.insert(kept.name);
    return names;
}

std::set<std::string> without(std::set<std::string> names, const std::set<std::string>& gone) {
    for (const std::string& name : gone) names.erase(name);
    return names;
}

// What stays of a store after its bounds are kept: the ages and counts of the versions,
// the limits, and the names that remain.
TEST(StoreBounds, KeepWhatTheRulesKeepAndTakeTheOldestOthersFirst) {
    struct Case {
        const char* what;
        StoreLimits limits;
        std::vector<Kept> versions;
        std::set<std::string> gone;
        const char* held = nullptr;  // the version track a holds now
    };
    const StoreLimits none{0, 0, 0};
    // 60 days of one version a day: the last 50 and the first ever stay.
    const std::vector<Kept> sixtyDays = daily('a', 59, 0);
    // Four a day for 40 days: the newest of each of the last 30 days, the last 5, the first.
    const std::vector<Kept> fourADay = daily('a', 39, 0, 4);
    std::set<std::string> fourADayGone;
    for (const Kept& kept : fourADay) fourADayGone.insert(kept.name);
    for (int age = 0; age < 30; ++age) fourADayGone.erase("a" + std::to_string(age) + ".4");
    for (const char* kept : {"a0", "a0.2", "a0.3", "a1.4", "a39"}) fourADayGone.erase(kept);
    const Case cases[] = {
        {"within its size nothing goes", {50, 30, 60 * 100}, sixtyDays, {}},
        {"beyond it, all but the last 50 and the first ever",
         {50, 30, 0},
         sixtyDays,
         namesOf(daily('a', 58, 50))},
        {"the newest of each of the last 30 days, the last 5, the first ever",
         {5, 30, 0},
         fourADay,
         fourADayGone},
        // Two tracks, one size: the oldest of all outside the rules go first, until the
        // store is within its size (700 bytes to 550: two go, a20 stays).
        {"the oldest first, across tracks, until within its size",
         {1, 0, 550},
         daily('a', 40, 40) + daily('b', 35, 35) + daily('a', 30, 30) + daily('b', 25, 25) +
             daily('a', 20, 20) + daily('b', 15, 15) + daily('a', 10, 10),
         {"a30", "b25"}},
        {"never the newest of a track, whatever the limits",
         none,
         daily('a', 7, 5) + daily('b', 3, 3),
         {"a6"}},
        // a40 kept again 30 days ago is still the track as the player first had it.
        {"the first ever, though kept again since",
         {1, 0, 0},
         daily('a', 40, 40) + daily('a', 35, 35) + std::vector<Kept>{{"a40", 30}} +
             daily('a', 20, 20) + daily('a', 10, 10),
         {"a35", "a20"}},
        // Its line lost to a crash (kept now, its file says): the newest, which stays.
        // Put back by a restore: the next write would find it kept, so it stays.
        {"the version the track holds now", none, daily('a', 9, 7), {"a8"}, "a9"},
        {"one whose log line was lost, as old as its file",
         none,
         daily('a', 9, 7) + std::vector<Kept>{{"a-lost", 0, 100, false}},
         {"a8", "a7"}},
    };
    const std::int64_t now = localNoon();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Store store;
        store.keep(c.versions, now);
        for (const Kept& kept : c.versions)
            if (c.held != nullptr && kept.name == c.held)
                writeFile(store.dir.file("a.trk"), bytesOf(kept));
        const std::set<std::string> before = store.names();
        ASSERT_EQ(before, namesOf(c.versions));

        const PruneReport would =
            pruneVersions(store.root, c.limits, now, os::systemFiles(), /*dryRun=*/true);
        EXPECT_EQ(store.names(), before) << "a dry run removes nothing";
        const PruneReport pruned = pruneVersions(store.root, c.limits, now, os::systemFiles());
        EXPECT_EQ(store.names(), without(before, c.gone));

        EXPECT_EQ(pruned.versions, static_cast<int>(before.size()));
        EXPECT_EQ(pruned.versionsRemoved, static_cast<int>(c.gone.size()));
        EXPECT_EQ(would.versionsRemoved, pruned.versionsRemoved);
        EXPECT_EQ(pruned.bytesBefore, 100 * static_cast<std::int64_t>(before.size()));
        EXPECT_EQ(pruned.bytesAfter, pruned.bytesBefore - 100 * pruned.versionsRemoved);
        EXPECT_EQ(pruned.overLimit, pruned.bytesAfter > c.limits.totalBytes);
        EXPECT_TRUE(std::is_sorted(
            pruned.removed.begin(), pruned.removed.end(),
            [](const PrunedVersion& a, const PrunedVersion& b) { return a.time < b.time; }))
            << "oldest first";
    }
}

// A track's folder in the store is named by its file name, cut at a character's boundary
// where it is long: a name cut inside a UTF-8 sequence names no file on Windows.
TEST(StoreFolder, LongNamesAreCutBetweenCharacters) {
    struct Case {
        std::string name;
        std::string folder;
    };
    const std::string a119(119, 'a'), a118(118, 'a'), a120(120, 'a');
    const Case cases[] = {
        {"monza.trk", "monza.trk"},
        {a120 + "xyz.trk", a120},
        {a119 + "\xc3\xbc.trk", a119},                       // ü across the cut
        {a118 + "\xc3\xbc.trk", a118 + "\xc3\xbc"},          // ü ends at it
        {a119 + "\xe6\x97\xa5.trk", a119},                   // a three-byte character
        {a118 + "\xf0\x9f\x8f\x81.trk", a118},               // a surrogate pair in UTF-16
        {a119 + "\x80\x80\x80\x80\x80.trk", a119 + "\x80"},  // no UTF-8: cut where it falls
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(storeFolderName(c.name), c.folder);
        const TrackVersions versions = trackVersions("/store", "/tracks/" + c.name);
        EXPECT_EQ(versions.folder.substr(7, c.folder.size() + 1), c.folder + "-")
            << versions.folder;
    }
}

// A version counts as kept only when its bytes are those its name says: what a crash left
// under its name is written again; a folder there is not taken for it.
TEST(StoreKeep, AVersionIsKeptWholeOrNotAtAll) {
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> leave;
        bool kept;
    };
    const Bytes bytes = makeTrack(300, 300 + 9625 + 40);
    const Case cases[] = {
        {"nothing there", [](const std::string&) {}, true},
        {"the same bytes there", [&](const std::string& path) { writeFile(path, bytes); }, true},
        {"its start, cut by a crash",
         [&](const std::string& path) { writeFile(path, slice(bytes, 0, 4096)); }, true},
        {"an empty file", [](const std::string& path) { writeFile(path, {}); }, true},
        {"a folder", [](const std::string& path) { std::filesystem::create_directory(path); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const TrackVersions track = trackVersions(dir.file("versions"), dir.file("monza.trk"));
        const std::string hash = versionHash(bytes.data(), bytes.size());
        std::filesystem::create_directories(track.folder);
        c.leave(versionPath(track, hash));
        const os::FileProblem problem =
            keepVersion(track, bytes.data(), bytes.size(), hash, os::systemFiles());
        EXPECT_EQ(problem == os::FileProblem::None, c.kept) << static_cast<int>(problem);
        Bytes read;
        EXPECT_EQ(readVersion(track, hash, read), c.kept);
        if (c.kept) {
            EXPECT_EQ(read, bytes);
        }
    }
}

#ifndef _WIN32
// A Linux track may have a name Windows takes in no file name; its folder in the store,
// which the Windows programs under Wine share, has '_' in their place, and a folder an
// earlier build made under the name as it was is still the track's.
TEST(StoreFolder, IsNamedSoThatEveryFrontEndCanMakeIt) {
    struct Case {
        const char* track;
        const char* folderName;  // before the hash
    };
    const Case cases[] = {
        {"monza.trk", "monza.trk"},           {"a:b.trk", "a_b.trk"},
        {"what?.trk", "what_.trk"},           {"\"q\"<1>|*.trk", "_q__1___.trk"},
        {"tab\tbell\a.trk", "tab_bell_.trk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.track);
        ScratchDir dir;
        const std::string root = dir.file("versions");
        const TrackVersions track = trackVersions(root, dir.file(c.track));
        const std::string name = track.folder.substr(root.size() + 1);
        EXPECT_EQ(name.substr(0, name.size() - 10), c.folderName);
        EXPECT_EQ(name.size(), std::string(c.folderName).size() + 10) << "-<8 hex>/";
        EXPECT_EQ(track.track, dir.file(c.track));
        const std::string asItWas = root + "/" + c.track + name.substr(name.size() - 10);
        if (asItWas == track.folder) continue;
        std::filesystem::create_directories(asItWas);
        EXPECT_EQ(trackVersions(root, dir.file(c.track)).folder, asItWas) << "the earlier folder";
        std::filesystem::create_directories(track.folder);
        EXPECT_EQ(trackVersions(root, dir.file(c.track)).folder, track.folder) << "both there";
    }
}
#endif

// The newest first; of two kept in one second, the later in the log.
TEST(StoreLog, ListsTheNewestFirst) {
    ScratchDir dir;
    const TrackVersions track = trackVersions(dir.file("versions"), dir.file("monza.trk"));
    const os::FileSystem& files = os::systemFiles();
    const std::int64_t moment = 1'797'000'000;
    const auto keep = [&](const std::string& content, std::int64_t time) {
        const Bytes bytes(content.begin(), content.end());
        const std::string hash = versionHash(bytes.data(), bytes.size());
        EXPECT_EQ(keepVersion(track, bytes.data(), bytes.size(), hash, files),
                  os::FileProblem::None);
        LogEntry entry;
        entry.time = time;
        entry.action = "reset";
        entry.origin = "F5";
        entry.sizeBefore = static_cast<std::int64_t>(bytes.size());
        entry.before = hash;
        EXPECT_EQ(logWrite(track, entry, files), os::FileProblem::None);
        return hash;
    };
    const std::string first = keep("first", moment);
    const std::string middle = keep("second", moment);
    const std::string third = keep("third", moment + 5);
    std::vector<std::string> order;
    for (const Version& version : listVersions(track)) order.push_back(version.hash);
    EXPECT_EQ(order, (std::vector<std::string>{third, middle, first}));
    EXPECT_EQ(listVersions(track)[firstVersionKept(listVersions(track))].hash, first);
}

// A crash may cut the log's last line anywhere; the next write's line, appended after it
// on the same line, is read all the same, and the one before is not touched.
TEST(StoreLog, ALineCutShortAnywhereCostsNoOtherLine) {
    ScratchDir dir;
    const TrackVersions track = trackVersions(dir.file("versions"), dir.file("monza.trk"));
    const os::FileSystem& files = os::systemFiles();
    const auto lineOf = [](std::int64_t time, const char* before, const char* after) {
        LogEntry entry;
        entry.time = time;
        entry.action = "ghost";
        entry.origin = "a write cut short";
        entry.sizeBefore = 10035;
        entry.before = before;
        entry.sizeAfter = 10025;
        entry.after = after;
        return entry;
    };
    const LogEntry earlier = lineOf(1'797'000'000, "0123456789abcdef", "fedcba9876543210");
    const LogEntry cut = lineOf(1'797'000'100, "00112233445566aa", "aa66554433221100");
    const LogEntry next = lineOf(1'797'000'200, "1111222233334444", "");
    ASSERT_EQ(logWrite(track, cut, files), os::FileProblem::None);
    const Bytes whole = readFile(track.folder + "log.txt");
    ASSERT_GT(whole.size(), 60u);
    for (std::size_t length = 1; length + 1 < whole.size(); ++length) {
        SCOPED_TRACE("cut after " + std::to_string(length) + " bytes");
        std::filesystem::remove(track.folder + "log.txt");
        ASSERT_EQ(logWrite(track, earlier, files), os::FileProblem::None);
        ASSERT_EQ(files.appendTo(track.folder + "log.txt", whole.data(), length),
                  os::FileProblem::None);
        ASSERT_EQ(logWrite(track, next, files), os::FileProblem::None);
        const std::vector<LogEntry> read = readLog(track);
        ASSERT_EQ(read.size(), 2u);
        EXPECT_EQ((std::vector<std::int64_t>{read[0].time, read[1].time}),
                  (std::vector<std::int64_t>{earlier.time, next.time}));
        EXPECT_EQ(read[1].before, next.before);
        EXPECT_EQ(read[1].after, "");
        EXPECT_EQ(read[1].origin, "a write cut short");
        LogEntry last;
        ASSERT_TRUE(lastLogEntry(track, last));
        EXPECT_EQ(last.time, next.time);
    }
    // A line of any length, read a piece at a time, costs no other line either.
    std::filesystem::remove(track.folder + "log.txt");
    const Bytes junk(300 * 1024, 'x');
    ASSERT_EQ(files.appendTo(track.folder + "log.txt", junk.data(), junk.size()),
              os::FileProblem::None);
    ASSERT_EQ(logWrite(track, next, files), os::FileProblem::None);
    ASSERT_EQ(logWrite(track, earlier, files), os::FileProblem::None);
    const std::vector<LogEntry> read = readLog(track);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].before, next.before);
    EXPECT_EQ(read[1].before, earlier.before);
}

}  // namespace
