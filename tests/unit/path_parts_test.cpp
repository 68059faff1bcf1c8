#include "os/path_parts.h"

#include <gtest/gtest.h>

namespace {

struct FolderCase {
    const char* path;
    const char* folder;
};

const FolderCase folderCases[] = {
    {"c:\\games\\generally\\generally.exe", "c:\\games\\generally\\"},
    {"c:/games/generally/generally.exe", "c:/games/generally/"},
    {"c:\\games/generally.exe", "c:\\games/"},
    {"c:\\games\\", "c:\\games\\"},
    {"generally.exe", ""},
    {"", ""},
};

TEST(FolderPart, KeepsEverythingUpToTheLastSeparator) {
    for (const FolderCase& c : folderCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(os::folderPart(c.path), c.folder);
    }
}

struct NameStartCase {
    const char* path;
    const char* separators;
    std::size_t start;
};

const NameStartCase nameStartCases[] = {
    {"c:\\tracks/monza.trk", os::AnySlash, 10},
    {"c:\\tracks/monza.trk", "\\", 3},
    {"c:\\tracks/monza.trk", "/", 10},
    {"c:monza.trk", "/\\:", 2},
    {"\\monza.trk", "\\", 1},
    {"monza.trk", os::AnySlash, 0},
    {"tracks\\", "\\", 7},
    {"", os::AnySlash, 0},
};

TEST(FileNameStart, IsJustAfterTheLastOfTheGivenSeparators) {
    for (const NameStartCase& c : nameStartCases) {
        SCOPED_TRACE(std::string(c.path) + " with " + c.separators);
        EXPECT_EQ(os::fileNameStart(c.path, c.separators), c.start);
        EXPECT_EQ(os::folderPart(c.path, c.separators), std::string(c.path).substr(0, c.start));
    }
}

}  // namespace
