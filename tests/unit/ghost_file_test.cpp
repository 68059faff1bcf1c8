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
