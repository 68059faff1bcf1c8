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
