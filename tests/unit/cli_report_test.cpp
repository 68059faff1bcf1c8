#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cli/reasons.h"
#include "cli/report.h"

namespace {

#ifdef _WIN32
constexpr bool OnWindows = true;
#else
constexpr bool OnWindows = false;
#endif

// A name for a terminal: control characters escaped, widths in characters. On Windows a
// name is in the code page, where every byte is a character of its own.
TEST(Printable, EscapesControlCharactersAndCountsCharacters) {
    struct Case {
        std::string bytes;
        std::string shown;
        std::size_t width;
        std::string shownOnWindows;
        std::size_t widthOnWindows;
    };
    const Case cases[] = {
        {"monza.trk", "monza.trk", 9, "monza.trk", 9},
        {"two\nlines", "two\\x0alines", 12, "two\\x0alines", 12},
        {"\x1b[31mred", "\\x1b[31mred", 11, "\\x1b[31mred", 11},
        {"del\x7f", "del\\x7f", 7, "del\\x7f", 7},
        {"Montr\xc3\xa9"
         "al",
         "Montr\xc3\xa9"
         "al",
         8,
         "Montr\xc3\xa9"
         "al",
         9},
        // East Asian wide characters take two columns; a mark that combines with the
        // letter before it none.
        {"\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac", 4, "\xe6\x97\xa5\xe6\x9c\xac", 6},
        {"e\xcc\x81t\xc3\xa9", "e\xcc\x81t\xc3\xa9", 3, "e\xcc\x81t\xc3\xa9", 6},
        // C1 controls: U+009B (CSI) in UTF-8, and a lone byte of that range.
        {"c1\xc2\x9b", "c1\\xc2\\x9b", 10, "c1\xc2\x9b", 4},
        {"c1\x9b", "c1\\x9b", 6, "c1\x9b", 3},
        // A Latin-1 letter, not UTF-8: no character a terminal or grep can take, so its
        // escape; in the code page it is a letter.
        {"caf\xe9", "caf\\xe9", 7, "caf\xe9", 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cli::printable(c.bytes), OnWindows ? c.shownOnWindows : c.shown) << c.shown;
        EXPECT_EQ(cli::shownWidth(c.bytes), OnWindows ? c.widthOnWindows : c.width) << c.shown;
    }
}

TEST(Shortened, KeepsBothEndsAndNeverCutsACharacter) {
    struct Case {
        std::string bytes;
        std::size_t width;
        std::string shown;
    };
    const Case cases[] = {
        {"abcdefghij", 10, "abcdefghij"},
        {"abcdefghijk", 10, "abcd...ijk"},
        {"abcdefghijk", 9, "abc...ijk"},
        {"ab\ncdefghijkl", 10, "ab...jkl"},  // the escape \x0a is not cut in two
        {"abcdefghijk", 3, "..."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cli::shortened(c.bytes, c.width), c.shown) << c.bytes;
        EXPECT_LE(cli::shownWidth(cli::shortened(c.bytes, c.width)), c.width) << c.bytes;
    }
    if (!OnWindows) {
        const std::string accents = "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";  // six é
        EXPECT_EQ(cli::shortened(accents, 6), accents);
        EXPECT_EQ(cli::shortened(accents, 5), "\xc3\xa9...\xc3\xa9");
    }
}

// A path too long for its column keeps its file name and the folders nearest to it: rows
// of two classes of one round stay apart. A file name that leaves no room for them is
// shortened in the middle, on its own.
TEST(ShortenedPath, KeepsTheFileNameAndTheFoldersNearestToIt) {
    struct Case {
        std::string path;
        std::size_t width;
        std::string shown;
    };
    const std::string sep = OnWindows ? "\\" : "/";
    const Case cases[] = {
        {"season" + sep + "a.trk", 12, "season" + sep + "a.trk"},
        {"season" + sep + "Round 01" + sep + "Class A" + sep + "0004.trk", 20,
         "..." + sep + "Class A" + sep + "0004.trk"},
        {"season" + sep + "Round 01" + sep + "Class B" + sep + "0004.trk", 20,
         "..." + sep + "Class B" + sep + "0004.trk"},
        {"season" + sep + "Round 01" + sep + "Class B" + sep + "0004.trk", 24,
         "...d 01" + sep + "Class B" + sep + "0004.trk"},
        {"season" + sep + "Grand Prix of a very long name.trk", 20, "Grand Pri...name.trk"},
        {"Grand Prix of a very long name.trk", 20, "Grand Pri...name.trk"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cli::shortenedPath(c.path, c.width), c.shown) << c.path;
        EXPECT_LE(cli::shownWidth(cli::shortenedPath(c.path, c.width)), c.width) << c.path;
    }
    if (!OnWindows) {
        // Columns, not bytes: four wide characters take eight.
        const std::string path =
            "Round 06/Class A/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe8\xaa\x9e.trk";
        EXPECT_EQ(cli::shortenedPath(path, 22),
                  "...lass A/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe8\xaa\x9e.trk");
        // An escape is never cut in two.
        EXPECT_EQ(cli::shortenedPath("f\xe9/x.trk", 10), ".../x.trk");
        EXPECT_EQ(cli::shortenedPath("f\xe9/x.trk", 11), "f\\xe9/x.trk");
    }
}

TEST(Thousands, GroupsDigitsByThree) {
    EXPECT_EQ(cli::thousands(0), "0");
    EXPECT_EQ(cli::thousands(999), "999");
    EXPECT_EQ(cli::thousands(1000), "1,000");
    EXPECT_EQ(cli::thousands(2000), "2,000");
    EXPECT_EQ(cli::thousands(1234567), "1,234,567");
}

TEST(Json, StringsAreUtf8AndEscapeWhatATerminalOrParserWouldTake) {
    struct Case {
        std::string text;
        std::string json;
        bool exact;
    };
    std::vector<Case> cases = {
        {"plain", "\"plain\"", true},
        {"say \"hi\" \\o/", "\"say \\\"hi\\\" \\\\o/\"", true},
        {"a\x01"
         "b\n\x7f",
         "\"a\\u0001b\\u000a\\u007f\"", true},
    };
    if (!OnWindows) {
        cases.push_back(
            {"Montr\xc3\xa9"
             "al",
             "\"Montr\xc3\xa9"
             "al\"",
             true});
        cases.push_back({"c1\xc2\x9b", "\"c1\\u009b\"", true});
        cases.push_back({"caf\xe9", "\"caf\xef\xbf\xbd\"", false});
    }
    for (const Case& c : cases) {
        bool exact = !c.exact;
        EXPECT_EQ(cli::jsonString(c.text, &exact), c.json) << c.json;
        EXPECT_EQ(exact, c.exact) << c.json;
    }
    EXPECT_EQ(cli::jsonText("track", "a.trk"), "\"track\": \"a.trk\", \"track_hex\": null");
    EXPECT_EQ(cli::jsonText("track", "a.trk", false), "\"track\": null, \"track_hex\": null");
    if (!OnWindows) {
        EXPECT_EQ(cli::jsonText("track", "\xe9.trk"),
                  "\"track\": \"\xef\xbf\xbd.trk\", \"track_hex\": \"e92e74726b\"");
    }
}

cli::TrackFacts damagedGhostTrack() {
    cli::TrackFacts facts;
    facts.size = 1000000;
    facts.recordsState = cli::RecordsState::HoldsRecords;
    facts.ghost.state = cli::GhostState::Damaged;
    facts.ghost.why =
        "its 999001-byte block does not fit after records offset 1000 (room for 999000 bytes)";
    return facts;
}

// An organiser's folder in an 80-column terminal: names up to 40 characters fit whole,
// longer ones and long reasons are shortened in the middle, and every line fits.
TEST(Table, FitsEightyColumnsOnATerminalAndIsWholeElsewhere) {
    const std::string forty = std::string(36, 'n') + ".trk";
    const std::string longer = "Grand Prix of a very long name, held once a year.trk";
    const cli::TrackFacts facts = damagedGhostTrack();

    const cli::TableLayout fits = cli::tableLayout({"a.trk", forty}, 80);
    EXPECT_EQ(fits.fileWidth, forty.size());
    for (const std::string& line :
         {cli::tableHeader(fits), cli::tableRow(fits, facts, forty),
          cli::failedRow(fits, "a.trk", "cannot load the track: " + facts.ghost.why)})
        EXPECT_LE(cli::shownWidth(line), 80u) << line;
    EXPECT_EQ(cli::tableRow(fits, facts, forty),
              forty + "  1000000  holds records  damage...ytes)");

    const cli::TableLayout shortens = cli::tableLayout({longer}, 80);
    EXPECT_EQ(cli::tableRow(shortens, facts, longer),
              "Grand Prix of a ver...ld once a year.trk  1000000  holds records  damage...ytes)");
    const cli::TableLayout wide = cli::tableLayout({"a.trk"}, 100);
    EXPECT_EQ(
        cli::tableRow(wide, facts, "a.trk"),
        "a.trk  1000000  holds records  damaged: its 999001-byte block do...fset 1000 (room for "
        "999000 bytes)");

    const cli::TableLayout whole = cli::tableLayout({longer}, 0);
    const std::string wholeRow = cli::tableRow(whole, facts, longer);
    EXPECT_EQ(wholeRow.rfind(longer + "  1000000", 0), 0u);
    EXPECT_NE(wholeRow.find(facts.ghost.why), std::string::npos);

    if (!OnWindows) {
        // Forty characters in more bytes than that still fit.
        std::string accented;
        for (int i = 0; i < 36; ++i) accented += "\xc3\xa9";
        accented += ".trk";
        const cli::TableLayout layout = cli::tableLayout({accented}, 80);
        EXPECT_EQ(layout.fileWidth, 40u);
        EXPECT_EQ(cli::tableRow(layout, facts, accented).rfind(accented + "  1000000", 0), 0u);
    }
}

TEST(Reasons, EachCauseHasOneCodeAndItsAdvice) {
    EXPECT_EQ(cli::advised(cli::Reason::ReadOnly, "read-only"),
              "read-only: clear the read-only flag (Linux: chmod u+w TRACK) or copy the track");
    EXPECT_EQ(
        cli::advised(cli::reasonOf(TrackCause::NoPermissionToWrite), "no permission to write"),
        "no permission to write: ask the track's owner to let you write it, or copy the "
        "track into a folder of your own");
    EXPECT_EQ(cli::advised(cli::Reason::AlreadyReset, "already reset"), "already reset");

    std::set<std::string> codes;
    for (const cli::ReasonEntry& entry : cli::reasonTable()) {
        const std::string code = entry.code;
        EXPECT_TRUE(codes.insert(code).second) << code << " twice";
        EXPECT_FALSE(code.empty());
        EXPECT_EQ(code.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string::npos) << code;
        EXPECT_FALSE(std::string(entry.meaning).empty()) << code;
        EXPECT_EQ(&cli::reasonEntry(entry.reason), &entry) << code;
    }
    // Every cause that a load or a write of the command line can meet is a reason with
    // something to do about it (a skip needs none).
    for (int cause = static_cast<int>(TrackCause::NotFound);
         cause <= static_cast<int>(TrackCause::IoError); ++cause) {
        const cli::Reason reason = cli::reasonOf(static_cast<TrackCause>(cause));
        EXPECT_NE(reason, cli::Reason::None) << cause;
        if (reason != cli::Reason::AlreadyReset) {
            EXPECT_STRNE(cli::reasonEntry(reason).advice, "") << cause;
        }
    }
}

}  // namespace

#ifndef _WIN32
#include <fstream>
#include <sstream>

namespace {

std::string withSingleBlanks(const std::string& text) {
    std::string single;
    for (const char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\r';
        if (!blank)
            single += c;
        else if (!single.empty() && single.back() != ' ')
            single += ' ';
    }
    return single;
}

std::string fileText(const char* path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Scripts find every code where they look: the manual page, the command line's reference
// (the help is made from the table itself).
TEST(Reasons, EveryCodeIsInTheManualPage) {
    const std::string manual = fileText(TARVIK_SOURCE_DIR "/docs/tarvik-cli.1");
    ASSERT_FALSE(manual.empty());
    for (const cli::ReasonEntry& entry : cli::reasonTable())
        EXPECT_NE(manual.find(std::string(".B ") + entry.code + "\n"), std::string::npos)
            << entry.code;
}

// The players' readme lists the codes with their meanings, in the table's order and
// nothing else, under its heading "Reason codes", as the help does.
TEST(Reasons, EveryCodeIsInThePlayersReadme) {
    const std::string readme = fileText(TARVIK_SOURCE_DIR "/docs/PLAYER-README.txt");
    const std::string heading = "\nReason codes\n------------\n";
    const std::size_t at = readme.find(heading);
    ASSERT_NE(at, std::string::npos) << "no section \"Reason codes\" in docs/PLAYER-README.txt";
    // The section's list: its indented lines, each code's meaning going on where it wraps.
    std::istringstream section(readme.substr(at + heading.size()));
    std::string line;
    std::vector<std::string> listed;
    while (std::getline(section, line) && !line.empty()) {
        if (line.rfind("  ", 0) != 0) continue;  // the words before the list
        if (line.rfind("   ", 0) == 0 && !listed.empty())
            listed.back() += " " + line;
        else
            listed.push_back(line);
    }
    std::vector<std::string> table;
    for (const cli::ReasonEntry& entry : cli::reasonTable())
        table.push_back(std::string(entry.code) + " " + entry.meaning);
    for (std::string& item : listed) item = withSingleBlanks(item.substr(2));
    EXPECT_EQ(listed, table);
}

// The players' readme has a table of messages; it holds the program's own words.
TEST(Reasons, EveryAdviceIsInThePlayersReadme) {
    std::ifstream file(TARVIK_SOURCE_DIR "/docs/PLAYER-README.txt");
    ASSERT_TRUE(file) << "docs/PLAYER-README.txt";
    std::stringstream text;
    text << file.rdbuf();
    const std::string readme = withSingleBlanks(text.str());
    for (const cli::ReasonEntry& entry : cli::reasonTable())
        EXPECT_NE(readme.find(withSingleBlanks(entry.advice)), std::string::npos) << entry.advice;
}

}  // namespace
#endif
