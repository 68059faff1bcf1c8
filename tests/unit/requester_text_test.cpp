#include "ui/requester_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

struct FilterCase {
    const char* pattern;
    std::string list;
};

const FilterCase filterCases[] = {
    {"trk|*.trk", "trk\0*.trk\0\0"s},
    {"exe|GeneRally.exe", "exe\0GeneRally.exe\0\0"s},
    {"a|*.a|b|*.b", "a\0*.a\0b\0*.b\0\0"s},
    {"", "\0\0"s},
};

TEST(FilterList, TurnsBarsIntoZerosAndEndsInTwoZeros) {
    for (const FilterCase& c : filterCases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(filterList(c.pattern), c.list);
    }
}

struct NameCase {
    std::string name;
    bool valid;
};

const NameCase nameCases[] = {
    {"monza.trk", true}, {"GeneRally.exe", true}, {"a b", true},        {"\xe9t\xe9.trk", true},
    {"", false},         {"a\"b", false},         {"a\\b", false},      {"a/b", false},
    {"c:monza", false},  {"*.trk", false},        {"what?", false},     {"a<b", false},
    {"a>b", false},      {"a|b", false},          {"tab\there", false}, {"\x1f", false},
    {"\x7f", true},
};

TEST(IsValidFileName, RefusesEmptyControlAndReservedCharacters) {
    for (const NameCase& c : nameCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isValidFileName(c.name), c.valid);
    }
}

struct SplitCase {
    const char* initialPath;
    const char* folder;
    const char* fileName;
};

const SplitCase splitCases[] = {
    {"c:\\games\\generally\\Tracks\\", "c:\\games\\generally\\Tracks", ""},
    {"c:\\games\\generally\\", "c:\\games\\generally", ""},
    {"c:\\games\\monza.trk", "c:\\games", "monza.trk"},
    {"monza.trk", "", "monza.trk"},
    {"c:monza.trk", "", ""},
    {"\\monza.trk", "", ""},
    {"", "", ""},
    {"nixTracks\\", "nixTracks", ""},
    {"c:\\games\\*.trk", "c:\\games", ""},
    {"c:/games/monza.trk", "", ""},
};

TEST(SplitInitialPath, SplitsAtTheLastBackslashAfterTheFirstCharacter) {
    for (const SplitCase& c : splitCases) {
        SCOPED_TRACE(c.initialPath);
        const RequesterStart start = splitInitialPath(c.initialPath);
        EXPECT_EQ(start.folder, c.folder);
        EXPECT_EQ(start.fileName, c.fileName);
    }
}

TEST(FitToBuffer, LeavesRoomForTheTerminatingZero) {
    const Text longName(300, 'x');
    EXPECT_EQ(fitToBuffer(longName, 260).size(), 259u);
    EXPECT_EQ(fitToBuffer(Text(259, 'y'), 260), Text(259, 'y'));
    EXPECT_EQ(fitToBuffer("abc", 260), "abc");
    EXPECT_EQ(fitToBuffer("abc", 1), "");
    EXPECT_EQ(fitToBuffer("abc", 0), "");
}

}  // namespace
