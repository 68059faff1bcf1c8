#include "game/game_paths.h"

#include <gtest/gtest.h>

namespace {

struct TrailingCase {
    const char* folder;
    const char* result;
};

const TrailingCase trailingCases[] = {
    {"c:\\tarvik", "c:\\tarvik\\"},
    {"c:\\tarvik\\", "c:\\tarvik\\"},
    {"c:\\", "c:\\"},
    {"c:/tarvik/", "c:/tarvik/\\"},
};

TEST(WithTrailingBackslash, AddsOneOnlyWhenMissing) {
    for (const TrailingCase& c : trailingCases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(withTrailingBackslash(c.folder), c.result);
    }
}

struct LaunchCase {
    const char* path;
    const char* commandLine;
    const char* shellFile;
    const char* shellFolder;
};

const LaunchCase launchCases[] = {
    {"c:\\games\\gr\\GeneRally.exe", "\"c:\\games\\gr\\GeneRally.exe\"",
     "c:\\games\\gr\\GeneRally.exe", "c:\\games\\gr\\"},
    {"c:\\my games\\Comp_zipper.exe", "\"c:\\my games\\Comp_zipper.exe\"",
     "c:\\my games\\Comp_zipper.exe", "c:\\my games\\"},
    {"\"c:\\games\\GeneRally.exe\"", "\"c:\\games\\GeneRally.exe\"", "c:\\games\\GeneRally.exe",
     "c:\\games\\"},
    {"GeneRally.exe", "\"GeneRally.exe\"", "GeneRally.exe", ""},
    {"\\GeneRally.exe", "\"\\GeneRally.exe\"", "\\GeneRally.exe", ""},
    {"nixGeneRally.exe", "\"nixGeneRally.exe\"", "nixGeneRally.exe", ""},
};

TEST(LaunchText, QuotesTheCommandLineAndGivesTheShellTheBareFolder) {
    for (const LaunchCase& c : launchCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(commandLineFor(c.path), c.commandLine);
        const Text file = withoutQuotes(c.path);
        EXPECT_EQ(file, c.shellFile);
        EXPECT_EQ(shellFolderFor(file), c.shellFolder);
    }
}

}  // namespace
