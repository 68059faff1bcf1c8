// How track writes behave against the sharing rules of Windows: the game or a virus
// scanner may hold the track open while the player presses F5.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../unit/fixtures.h"
#include "os/file_access.h"
#include "os/win32_handles.h"
#include "track/track_image.h"
#include "track/track_write.h"

namespace {

struct HeldTrack : ::testing::Test {
    ScratchDir dir;
    std::string track = dir.file("held.trk");
    Bytes original = makeTrack(300, 300 + RecordsBlockSize + 700);
    AppState app;

    void SetUp() override {
        writeFile(track, original);
        app.trackPath = track;
        app.ghostPath = deriveGhostPath(track);
        loadTrack(app);
        ASSERT_EQ(app.loadedTrackPath, track);
    }
    Bytes expectedReset() const {
        Bytes bytes = slice(original, 0, 300);
        Bytes block(RecordsBlockSize, 0);
        for (int word = 0; word < 7; ++word) setWord(block, 2 * word, ResetLapTime);
        bytes.insert(bytes.end(), block.begin(), block.end());
        return bytes;
    }
};

// Another process holds the track open while it is written.
struct Holder {
    os::KernelHandle process;
    os::KernelHandle thread;
    bool started = false;

    Holder(const std::string& path, DWORD access, DWORD sharing) {
        char self[MAX_PATH];
        GetModuleFileNameA(nullptr, self, MAX_PATH);
        std::string program = self;
        program = program.substr(0, program.find_last_of('\\') + 1) + "hold_file.exe";
        const std::string eventName = "TarvikHoldReady" + std::to_string(GetCurrentProcessId());
        const os::KernelHandle ready(CreateEventA(nullptr, TRUE, FALSE, eventName.c_str()));
        std::string command = "\"" + program + "\" \"" + path + "\" " + std::to_string(access) +
                              " " + std::to_string(sharing) + " " + eventName;
        STARTUPINFOA startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION created{};
        if (CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                           &startup, &created)) {
            process.reset(created.hProcess);
            thread.reset(created.hThread);
            const HANDLE waits[] = {ready.get(), process.get()};
            started = WaitForMultipleObjects(2, waits, FALSE, 10000) == WAIT_OBJECT_0;
        }
    }
    ~Holder() {
        if (!process) return;
        TerminateProcess(process.get(), 0);
        WaitForSingleObject(process.get(), 10000);
    }
};

TEST_F(HeldTrack, HeldByAnotherProcessTheTrackIsWrittenOnlyWhereItsSharingAllows) {
    struct Case {
        const char* name;
        DWORD access;
        DWORD sharing;
        bool written;
    };
    const Case cases[] = {
        {"reader sharing nothing", GENERIC_READ, 0, false},
        {"reader sharing reads", GENERIC_READ, FILE_SHARE_READ, false},
        {"reader sharing reads and writes, as a game may", GENERIC_READ,
         FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {"reader sharing everything", GENERIC_READ,
         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
        {"writer sharing reads", GENERIC_WRITE, FILE_SHARE_READ, false},
    };
    for (const auto& c : cases) {
        writeFile(track, original);
        {
            Holder holder(track, c.access, c.sharing);
            ASSERT_TRUE(holder.started) << c.name;
            resetRecords(app);
            EXPECT_EQ(app.lastWriteOk, c.written) << c.name;
        }
        EXPECT_EQ(readFile(track), c.written ? expectedReset() : original) << c.name;
        EXPECT_EQ(temporaryFilesIn(dir.path.string()), std::vector<std::string>{}) << c.name;
    }
    resetRecords(app);
    EXPECT_TRUE(app.lastWriteOk) << "once the file is let go";
    EXPECT_EQ(readFile(track), expectedReset());
}

TEST_F(HeldTrack, ReadOnlyAttributeIsRespected) {
    ASSERT_TRUE(SetFileAttributesA(track.c_str(), FILE_ATTRIBUTE_READONLY));
    resetRecords(app);
    EXPECT_FALSE(app.lastWriteOk);
    EXPECT_EQ(app.lastWriteProblem.cause, TrackCause::ReadOnly);
    SetFileAttributesA(track.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(readFile(track), original);
}

// A track keeps the attributes that the player or Windows gave it, and gets the archive
// attribute, as any write gives it, so that a backup that goes by it takes the track.
// (Wine 8 reports every file as archived.)
TEST_F(HeldTrack, AttributesAreKeptAndTheArchiveAttributeSet) {
    const DWORD kept[] = {FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM,
                          FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE};
    for (DWORD attributes : kept) {
        writeFile(track, original);
        ASSERT_TRUE(SetFileAttributesA(track.c_str(), attributes));
        const DWORD before = GetFileAttributesA(track.c_str());
        resetRecords(app);
        EXPECT_TRUE(app.lastWriteOk) << attributes << ": " << describe(app.lastWriteProblem);
        EXPECT_EQ(GetFileAttributesA(track.c_str()), before | FILE_ATTRIBUTE_ARCHIVE) << attributes;
        SetFileAttributesA(track.c_str(), FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ(readFile(track), expectedReset()) << attributes;
    }
}

// A track with a second name is rewritten in place, so that both names keep one file.
TEST_F(HeldTrack, AHardLinkedTrackStaysOneFile) {
    const std::string otherName = dir.file("other-name.trk");
    ASSERT_TRUE(CreateHardLinkA(otherName.c_str(), track.c_str(), nullptr));
    resetRecords(app);
    ASSERT_TRUE(app.lastWriteOk) << describe(app.lastWriteProblem);
    EXPECT_EQ(readFile(track), expectedReset());
    EXPECT_EQ(readFile(otherName), expectedReset());
    EXPECT_EQ(temporaryFilesIn(dir.path.string()), std::vector<std::string>{});
}

bool underWine() {
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

std::int64_t creationTimeOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    return static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(data.ftCreationTime.dwHighDateTime) << 32) |
        data.ftCreationTime.dwLowDateTime);
}

// The replacement takes the creation time of the track that it replaces.
TEST_F(HeldTrack, AReplacedTrackKeepsItsCreationTime) {
    {
        const os::KernelHandle file(CreateFileA(track.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                                OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(file);
        FILETIME longAgo{};
        longAgo.dwHighDateTime = 0x01D00000;  // in 2014
        SetFileTime(file.get(), &longAgo, nullptr, nullptr);
    }
    const std::int64_t created = creationTimeOf(track);
    os::FileFacts facts;
    ASSERT_EQ(os::systemFiles().inspect(track, facts), os::FileProblem::None);
    EXPECT_EQ(facts.created, created);
    if (underWine()) GTEST_SKIP() << "Wine 8 reports the last write time as the creation time";
    resetRecords(app);
    ASSERT_TRUE(app.lastWriteOk) << describe(app.lastWriteProblem);
    EXPECT_EQ(readFile(track), expectedReset());
    EXPECT_EQ(creationTimeOf(track), created);
}

// Paths in device ("\\.\") and extended ("\\?\") form name the track as they are.
TEST_F(HeldTrack, DeviceAndExtendedPathsNameTheTrack) {
    char full[MAX_PATH];
    const DWORD length = GetFullPathNameA(track.c_str(), MAX_PATH, full, nullptr);
    ASSERT_TRUE(length > 0 && length < MAX_PATH);
    for (const std::string prefix : {"\\\\.\\", "\\\\?\\"}) {
        const std::string path = prefix + full;
        writeFile(track, original);
        AppState other;
        other.trackPath = path;
        other.ghostPath = deriveGhostPath(path);
        loadTrack(other);
        ASSERT_EQ(other.loadedTrackPath, path) << describe(other.loadProblem);
        resetRecords(other);
        EXPECT_TRUE(other.lastWriteOk) << path << ": " << describe(other.lastWriteProblem);
        EXPECT_EQ(readFile(track), expectedReset()) << path;
        EXPECT_EQ(temporaryFilesIn(dir.path.string()), std::vector<std::string>{}) << path;
    }
}

// A scanner that opens the fresh temporary file, as one may the moment it is closed,
// makes its removal after a failed write fail; the second try after the pause takes it.
TEST_F(HeldTrack, ATemporaryFileHeldByAScannerIsStillRemoved) {
    os::FileSystem files = os::systemFiles();
    os::KernelHandle scanner;
    std::vector<os::FileProblem> removals;
    files.write = [](os::NativeHandle, const std::uint8_t*, std::size_t) {
        return os::FileProblem::DiskFull;
    };
    files.remove = [&, real = files.remove](const std::string& path) {
        if (removals.empty())
            scanner.reset(CreateFileA(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                      nullptr));
        removals.push_back(real(path));
        return removals.back();
    };
    files.pause = [&scanner](int) { scanner.reset(); };
    resetRecords(app, files);
    EXPECT_FALSE(app.lastWriteOk);
    EXPECT_EQ(removals, (std::vector<os::FileProblem>{os::FileProblem::HeldByAnotherProgram,
                                                      os::FileProblem::None}));
    EXPECT_EQ(readFile(track), original);
    EXPECT_EQ(temporaryFilesIn(dir.path.string()), std::vector<std::string>{});
}

TEST_F(HeldTrack, TrackOpenForWritingElsewhereCannotBeLoaded) {
    const os::KernelHandle writer(CreateFileA(track.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                              nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(writer);
    loadTrack(app);
    EXPECT_TRUE(app.loadedTrackPath.empty()) << "our read open denies writers, so it must fail";
}

}  // namespace
