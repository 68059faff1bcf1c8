#include "track/ghost_file.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct LineCase {
    std::string data;
    std::string line;
    std::size_t next;  // where the following read starts
};

const LineCase lineCases[] = {
    {"abc\r\nX", "abc", 5},  {"abc\rX", "abc", 4},
    {"abc\nX", "abc", 4},    {"abc\n\rX", "abc", 4},
    {"abc\r\r\n", "abc", 4}, {std::string("ab\0c", 4), "ab", 3},
    {"abc", "abc", 3},       {"abc\r", "abc", 4},
    {"\r\nX", "", 2},        {"", "", 0},
};

TEST(ReadLine, EndsAtCrLfNulOrEndAndTakesOneLfAfterCr) {
    for (const auto& c : lineCases) {
        std::size_t position = 0;
        const Text line =
            readLine(reinterpret_cast<const std::uint8_t*>(c.data.data()), c.data.size(), position);
        EXPECT_EQ(line, c.line) << "data of " << c.data.size() << " bytes";
        EXPECT_EQ(position, c.next) << "data of " << c.data.size() << " bytes";
    }
}

TEST(ReadLine, HasNoLengthLimit) {
    const std::string data = std::string(100000, 'x') + "\r\n";
    std::size_t position = 0;
    EXPECT_EQ(
        readLine(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), position).size(),
        100000u);
    EXPECT_EQ(position, data.size());
}

}  // namespace

namespace {

// The edges of what a ghost file may be: a header, a block that fits the image after the
// records offset, and a first line that leaves the block all there.
TEST(GhostDamage, StartsJustPastEachEdge) {
    struct LengthCase {
        std::int64_t length;
        std::int32_t recordsOffset;
        bool damaged;
    };
    const LengthCase lengthCases[] = {
        {33, 100, true},
        {34, 100, false},
        {34 + TrackImageCapacity - 100, 100, false},
        {34 + TrackImageCapacity - 100 + 1, 100, true},
        {34 + TrackImageCapacity, 0, false},
    };
    for (const auto& c : lengthCases)
        EXPECT_EQ(!ghostLengthProblem(c.length, c.recordsOffset).empty(), c.damaged)
            << c.length << " bytes after offset " << c.recordsOffset;
    EXPECT_EQ(ghostLengthProblem(20, 0), "shorter than the 34-byte header: 20 bytes");

    EXPECT_EQ(ghostLineProblem(2), "") << "an empty first line";
    EXPECT_EQ(ghostLineProblem(33), "") << "a line ended by LF alone";
    EXPECT_EQ(ghostLineProblem(34), "");
    EXPECT_EQ(ghostLineProblem(35),
              "its first line and line end take 35 bytes, not 34, so its block is not all there");
}

}  // namespace

#include <filesystem>

#include "fixtures.h"

namespace {

// What a read of a ghost file finds, for a report: the same read that serves the load.
TEST(GhostReading, TellsWhyAGhostServesAsNone) {
    struct Case {
        const char* name;
        Bytes file;  // empty: no file; a folder for "folder"
        bool opened;
        os::FileProblem openProblem;
        std::int64_t fileSize;
        bool firstLineKnown;
        std::string firstLine;
        std::string damage;
    };
    const std::string line(32, 'a');
    const std::int32_t offset = 1000;
    const std::int64_t tooLong = GhostHeaderSize + TrackImageCapacity - offset + 1;
    Bytes longGhost = makeGhost(line, "\r\n", Bytes(static_cast<std::size_t>(tooLong) - 34, 7));
    const Case cases[] = {
        {"missing", {}, false, os::FileProblem::NotFound, -1, false, "", ""},
        {"folder", {}, false, os::FileProblem::NotRegularFile, -1, false, "", ""},
        {"serves", makeGhost(line, "\r\n", Bytes(100, 7)), true, os::FileProblem::None, 134, true,
         line, ""},
        {"shorter than the header", Bytes{'a', 'b', '\n', 'c'}, true, os::FileProblem::None, 4,
         true, "ab", "shorter than the 34-byte header: 4 bytes"},
        {"first line too long", makeGhost(line + "xy", "\r\n", Bytes(100, 7)), true,
         os::FileProblem::None, 136, true, line + "xy",
         "its first line and line end take 36 bytes, not 34, so its block is not all there"},
        {"too long for the image", longGhost, true, os::FileProblem::None, tooLong, true, line,
         "its 999001-byte block does not fit after records offset 1000 (room for 999000 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        AppState app;
        app.recordsOffset = offset;
        app.ghostPath = dir.file("monza.flg");
        if (std::string(c.name) == "folder") std::filesystem::create_directory(app.ghostPath);
        if (!c.file.empty()) writeFile(app.ghostPath, c.file);
        GhostReading reading;
        readGhost(app, app.ghostPath, &reading);
        EXPECT_EQ(reading.opened, c.opened);
        EXPECT_EQ(reading.openProblem, c.openProblem);
        EXPECT_EQ(reading.fileSize, c.fileSize);
        EXPECT_EQ(reading.firstLineKnown, c.firstLineKnown);
        EXPECT_EQ(reading.firstLine, c.firstLine);
        EXPECT_EQ(reading.damage, c.damage);
        EXPECT_EQ(ghostFound(app), c.opened && c.damage.empty());
        EXPECT_EQ(app.ghostFingerprint, ghostFound(app) ? c.firstLine : "");
    }
}

}  // namespace
