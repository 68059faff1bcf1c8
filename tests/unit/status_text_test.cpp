#include "ui/status_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

struct FilePartCase {
    const char* path;
    const char* part;
};

const FilePartCase filePartCases[] = {
    {"c:\\games\\generally\\tracks\\monza.trk", "monza.trk"},
    {"c:/games/tracks/monza.trk", "monza.trk"},
    {"c:\\games/tracks\\monza.trk", "monza.trk"},
    {"c:/games\\tracks/monza.trk", "monza.trk"},
    {"nix", "nix"},
    {"monza.trk", "monza.trk"},
    {"", ""},
    {"c:\\games\\tracks\\", ""},
    {"\"c:\\games\\monza.trk\"", "monza.trk"},
    {"\"monza.trk\"", "monza.trk"},
    {"\"monza.trk", "monza.trk"},
    {"c:\\games\\mon\"za.trk", "mon"},
    {"\\", ""},
    {"\"", ""},
};

TEST(FilePart, TakesTheNameAfterTheLastSeparatorUpToAQuote) {
    for (const FilePartCase& c : filePartCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(filePart(c.path), c.part);
    }
}

struct LabelCase {
    const char* trackPath;
    const char* label;
};

const LabelCase labelCases[] = {
    {"nix", "no track"},
    {"c:\\games\\tracks\\nix", "no track"},
    {"NIX", "NIX"},
    {"c:\\games\\tracks\\monza.trk", "monza.trk"},
    {"", ""},
};

TEST(TrackLabelText, NamesTheTrackFileOrSaysThereIsNone) {
    for (const LabelCase& c : labelCases) {
        SCOPED_TRACE(c.trackPath);
        EXPECT_EQ(trackLabelText(c.trackPath), c.label);
    }
}

std::vector<Text> splitLines(const Text& text, std::size_t& trailing) {
    std::vector<Text> lines;
    std::size_t begin = 0;
    for (std::size_t end; (end = text.find(LineBreak, begin)) != Text::npos;
         begin = end + LineBreak.size())
        lines.push_back(text.substr(begin, end - begin));
    trailing = text.size() - begin;
    return lines;
}

TEST(HelpText, IsSixLinesEachEndedByCrLf) {
    const Text text = helpText("https://example.net/tarvik", "Made by someone");
    std::size_t trailing = 0;
    const std::vector<Text> lines = splitLines(text, trailing);
    EXPECT_EQ(trailing, 0u) << "the text ends with a line break";
    const std::vector<Text> expected = {
        "This tool helps you to get your records for Tarvik.",
        " ",
        "Read section A.1 in _rules.htm for details or go to",
        "Tarvik website: https://example.net/tarvik ",
        " ",
        "Made by someone",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1) << "no bare line feeds";
}

TEST(HelpText, CarriesTheBuildSettingsUnchanged) {
    const Text text = helpText("", "");
    std::size_t trailing = 0;
    const std::vector<Text> lines = splitLines(text, trailing);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[3], "Tarvik website:  ");
    EXPECT_EQ(lines[5], "");
}

}  // namespace
