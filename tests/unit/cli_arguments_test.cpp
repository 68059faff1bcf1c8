#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/command_table.h"

namespace {

using Args = std::vector<std::string>;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The options a request has set, by name.
std::string flagsOf(const cli::Request& request) {
    std::string flags;
    const std::pair<bool, const char*> all[] = {
        {request.dryRun, "dry-run"},      {request.noGhost, "no-ghost"},   {request.force, "force"},
        {request.backup, "backup"},       {request.json, "json"},          {request.quiet, "quiet"},
        {request.recursive, "recursive"}, {request.nullSeparated, "null"},
    };
    for (const auto& [set, name] : all)
        if (set) flags += (flags.empty() ? "" : " ") + std::string(name);
    if (!request.filesFrom.empty())
        flags += (flags.empty() ? "" : " ") + ("from " + request.filesFrom);
    if (!request.to.empty()) flags += (flags.empty() ? "" : " ") + ("to " + request.to);
    return flags;
}

TEST(ParseArguments, TakesEachCommandWithItsOptionsAndTracks) {
    struct Case {
        Args args;
        const char* command;
        const char* flags;
        Args operands;
    };
    const Case cases[] = {
        {{"info", "a.trk"}, "info", "", {"a.trk"}},
        {{"info", "--json", "--quiet", "tracks"}, "info", "json quiet", {"tracks"}},
        {{"reset", "--dry-run", "--no-ghost", "--backup", "--json", "--quiet", "a.trk", "b.trk"},
         "reset",
         "dry-run no-ghost backup json quiet",
         {"a.trk", "b.trk"}},
        {{"restore-ghost", "--force", "x.trk"}, "restore-ghost", "force", {"x.trk"}},
        {{"undo", "--backup", "--dry-run", "x.trk"}, "undo", "dry-run backup", {"x.trk"}},
        // Options may follow the tracks; after -- everything is a track.
        {{"reset", "a.trk", "--backup"}, "reset", "backup", {"a.trk"}},
        {{"undo", "--", "-x.trk", "--backup"}, "undo", "", {"-x.trk", "--backup"}},
        {{"info", "-", "--", "--"}, "info", "", {"-", "--"}},
        // A list instead of tracks, or after them; its value may be attached or look like
        // an option.
        {{"info", "-r", "season"}, "info", "recursive", {"season"}},
        {{"reset", "--recursive", "--files-from", "-", "-0"}, "reset", "recursive null from -", {}},
        {{"undo", "a.trk", "--files-from=list.txt", "--null"},
         "undo",
         "null from list.txt",
         {"a.trk"}},
        {{"info", "--files-from", "--json"}, "info", "from --json", {}},
        // The store of versions: restore needs its version, prune takes no track.
        {{"history", "-r", "--json", "season"}, "history", "json recursive", {"season"}},
        {{"restore", "--to", "3fa9", "a.trk"}, "restore", "to 3fa9", {"a.trk"}},
        {{"restore", "a.trk", "--dry-run", "--to=3FA9C1D2E4B5A6F7", "b.trk"},
         "restore",
         "dry-run to 3FA9C1D2E4B5A6F7",
         {"a.trk", "b.trk"}},
        {{"restore", "--to", "newest", "-r", "season"},
         "restore",
         "recursive to newest",
         {"season"}},
        {{"restore", "--to", "first", "--files-from", "-"}, "restore", "from - to first", {}},
        {{"prune"}, "prune", "", {}},
        {{"prune", "--dry-run", "--json"}, "prune", "dry-run json", {}},
    };
    for (const Case& c : cases) {
        const cli::Parsed parsed = cli::parseArguments(c.args);
        SCOPED_TRACE(c.args.front() + " ... " + c.args.back());
        ASSERT_TRUE(parsed.run);
        ASSERT_NE(parsed.request.command, nullptr);
        EXPECT_STREQ(parsed.request.command->name, c.command);
        EXPECT_EQ(flagsOf(parsed.request), c.flags);
        EXPECT_EQ(parsed.request.operands, c.operands);
        EXPECT_EQ(parsed.output + parsed.error, "");
    }
}

// A usage error names the problem and where the help is, not the whole usage.
TEST(ParseArguments, RefusesWhatItCannotRunInTwoLines) {
    struct Case {
        Args args;
        const char* problem;
        const char* help;  // where the error sends the reader
    };
    const Case cases[] = {
        {{}, "no command given", "--help"},
        {{"frobnicate", "x.trk"}, "unknown command frobnicate", "--help"},
        {{"--bogus"}, "unknown command --bogus", "--help"},
        {{"reset"}, "at least one TRACK is needed (or --files-from FILE)", "reset --help"},
        {{"reset", "--"}, "at least one TRACK is needed (or --files-from FILE)", "reset --help"},
        {{"reset", "--force", "a.trk"}, "unknown option --force for reset", "reset --help"},
        {{"info", "--dry-run", "a.trk"}, "unknown option --dry-run for info", "info --help"},
        {{"info", "--backup", "a.trk"}, "unknown option --backup for info", "info --help"},
        {{"undo", "--no-ghost", "a.trk"}, "unknown option --no-ghost for undo", "undo --help"},
        {{"info", "-r0", "a.trk"}, "unknown option -r0 for info", "info --help"},
        {{"info", ""}, "TRACK is empty", "info --help"},
        {{"reset", "a.trk", ""}, "TRACK is empty", "reset --help"},
        {{"info", "--files-from"}, "--files-from FILE needs its FILE", "info --help"},
        {{"info", "--files-from="}, "--files-from FILE: FILE is empty", "info --help"},
        {{"info", "--files-from", "a", "--files-from", "b"},
         "--files-from is given twice",
         "info --help"},
        {{"info", "-0", "a.trk"},
         "-0 (--null) tells how the names of --files-from end; give --files-from FILE",
         "info --help"},
        {{"info", "--json=yes", "a.trk"}, "--json takes no value", "info --help"},
        {{"help", "frobnicate"}, "unknown command frobnicate", "--help"},
        {{"help", "help", "reset"}, "help takes one COMMAND", "--help"},
        {{"--version", "extra"}, "--version takes nothing after it", "--help"},
        {{"restore", "a.trk"}, "restore needs --to VERSION", "restore --help"},
        {{"restore", "--to", "3fa", "a.trk"},
         "--to VERSION: give 4 to 16 hex digits of a version's name (tarvik-cli history TRACK), "
         "newest or first",
         "restore --help"},
        {{"restore", "--to", "0123456789abcdef0", "a.trk"},
         "--to VERSION: give 4 to 16 hex digits of a version's name (tarvik-cli history TRACK), "
         "newest or first",
         "restore --help"},
        {{"restore", "--to", "newest~1", "a.trk"},
         "--to VERSION: give 4 to 16 hex digits of a version's name (tarvik-cli history TRACK), "
         "newest or first",
         "restore --help"},
        {{"restore", "--to", "3fa9", "--to", "3fa9", "a.trk"},
         "--to is given twice",
         "restore --help"},
        {{"restore", "--to", "3fa9", "--backup", "a.trk"},
         "unknown option --backup for restore",
         "restore --help"},
        {{"restore", "--to", "3fa9"},
         "at least one TRACK is needed (or --files-from FILE)",
         "restore --help"},
        {{"history", "--dry-run", "a.trk"},
         "unknown option --dry-run for history",
         "history --help"},
        {{"prune", "a.trk"}, "prune takes no TRACK", "prune --help"},
        {{"prune", "-r"}, "unknown option -r for prune", "prune --help"},
    };
    for (const Case& c : cases) {
        const cli::Parsed parsed = cli::parseArguments(c.args);
        SCOPED_TRACE(c.problem);
        EXPECT_FALSE(parsed.run);
        EXPECT_EQ(parsed.status, cli::ExitUsage);
        EXPECT_EQ(parsed.output, "");
        EXPECT_EQ(parsed.error,
                  "tarvik-cli: " + std::string(c.problem) + "\nTry 'tarvik-cli " + c.help + "'.\n");
    }
}

// Windows hands a program its arguments in the code page: an operand it could not spell
// is known by its position, and a list's name it could not spell is refused at once.
TEST(ParseArguments, KnowsTheOperandsTheProgramDidNotGetExactly) {
    const cli::Parsed parsed = cli::parseArguments(
        {"info", "--json", "a.trk", "??\\b.trk", "c.trk"}, {true, true, true, false, true});
    ASSERT_TRUE(parsed.run);
    EXPECT_EQ(parsed.request.misspelled, std::vector<std::size_t>{1});
    const cli::Parsed list =
        cli::parseArguments({"info", "--files-from", "??.txt"}, {true, true, false});
    EXPECT_EQ(list.status, cli::ExitUsage);
    EXPECT_NE(
        list.error.find("--files-from FILE: the name cannot be spelled in the system code page"),
        std::string::npos)
        << list.error;
}

// The first synopsis of a help text as one line: a synopsis too long for 80 columns goes
// on in lines of its own, indented.
std::string firstSynopsis(const std::string& help) {
    std::string line = help.substr(0, help.find('\n'));
    for (std::size_t at = line.size() + 1;
         at < help.size() && help.compare(at, 11, std::string(11, ' ')) == 0;) {
        const std::size_t end = help.find('\n', at);
        line += " " + help.substr(at + 11, end - at - 11);
        at = end + 1;
    }
    return line;
}

TEST(ParseArguments, PrintsHelpAndVersionAndRunsNothing) {
    struct Case {
        Args args;
        const char* firstLine;
    };
    const char* const info =
        "usage: tarvik-cli info [--json] [--quiet] [-r] [--files-from FILE] [-0] TRACK...";
    const char* const undo =
        "usage: tarvik-cli undo [--dry-run] [--backup] [--json] [--quiet] [-r] [--files-from FILE] "
        "[-0] TRACK...";
    const Case cases[] = {
        {{"--help"}, info},
        {{"-h"}, info},
        {{"help"}, info},
        {{"help", "help"}, "usage: tarvik-cli help [COMMAND]"},
        {{"help", "undo"}, undo},
        {{"undo", "--help"}, undo},
        {{"undo", "x.trk", "-h", "--bogus"}, undo},
        {{"--version"}, "tarvik-cli " TARVIK_CLI_VERSION},
    };
    for (const Case& c : cases) {
        const cli::Parsed parsed = cli::parseArguments(c.args);
        SCOPED_TRACE(c.firstLine);
        EXPECT_FALSE(parsed.run);
        EXPECT_EQ(parsed.status, cli::ExitOk);
        EXPECT_EQ(parsed.error, "");
        EXPECT_EQ(firstSynopsis(parsed.output), c.firstLine);
        for (const std::string& line : linesOf(parsed.output)) EXPECT_LT(line.size(), 100u) << line;
    }
    // The general usage breaks a synopsis before the 80th column.
    const std::string usage = cli::parseArguments({"--help"}).output;
    EXPECT_EQ(usage.substr(0, usage.find("\n       tarvik-cli reset")),
              "usage: tarvik-cli info [--json] [--quiet] [-r] [--files-from FILE] [-0]\n"
              "           TRACK...");
}

TEST(CommandTable, EveryCommandHasARunnerAndItsHelp) {
    const std::string usage = cli::parseArguments({"--help"}).output;
    std::set<std::string> names;
    std::set<std::string> writing;  // a closed reader stops them with a report of how far
    for (const cli::CommandSpec& spec : cli::commandTable()) {
        EXPECT_TRUE(names.insert(spec.name).second) << spec.name << " twice";
        if (spec.writes) writing.insert(spec.name);
        EXPECT_NE(spec.run, nullptr) << spec.name;
        EXPECT_NE(usage.find(std::string("  ") + spec.name + " "), std::string::npos) << spec.name;
        Args args = {spec.name};
        if (spec.needed != nullptr) args.insert(args.end(), {spec.needed->name, "newest"});
        if (spec.takesTracks) args.push_back("x.trk");
        const cli::Parsed parsed = cli::parseArguments(args);
        EXPECT_EQ(parsed.error, "") << spec.name;
        EXPECT_EQ(parsed.request.command, &spec);
    }
    // A command that tells why it skipped or refused a track does something to it; those
    // that only look must not count as writing, or a closed reader would be reported.
    for (const cli::CommandSpec& spec : cli::commandTable())
        if (spec.tellsReasons) {
            EXPECT_EQ(writing.count(spec.name), 1u) << spec.name;
        }
    EXPECT_EQ(writing.count("info") + writing.count("history"), 0u);
}

}  // namespace

#ifndef _WIN32
#include <fstream>
#include <regex>
#include <sstream>

namespace {

std::string sourceFile(const std::string& path) {
    std::ifstream file(TARVIK_SOURCE_DIR "/" + path);
    EXPECT_TRUE(file) << path;
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A roff line as it reads: a macro's arguments (joined without blanks for the macros that
// alternate fonts), no font changes, \- a hyphen, \e a backslash.
std::string roffText(const std::string& line) {
    std::string text = line;
    if (!line.empty() && line[0] == '.') {
        std::stringstream words(line);
        std::string macro;
        words >> macro;
        const std::set<std::string> alternate = {".BR", ".RB", ".IR", ".RI", ".BI", ".IB"};
        const bool alternating = alternate.count(macro) > 0;
        std::vector<std::string> args;
        for (std::string rest; words >> std::ws && std::getline(words, rest);) {
            for (std::size_t at = 0; at < rest.size();) {
                if (rest[at] == ' ') {
                    ++at;
                } else if (rest[at] == '"') {
                    const std::size_t end = rest.find('"', at + 1);
                    args.push_back(rest.substr(at + 1, end - at - 1));
                    at = end == std::string::npos ? rest.size() : end + 1;
                } else {
                    const std::size_t end = std::min(rest.find(' ', at), rest.size());
                    args.push_back(rest.substr(at, end - at));
                    at = end;
                }
            }
        }
        text.clear();
        for (const std::string& arg : args) text += (text.empty() || alternating ? "" : " ") + arg;
    }
    text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    return std::regex_replace(text, std::regex(R"(\\e)"), "\\");
}

// The part of a man page from one section heading to the next.
std::vector<std::string> manSection(const std::string& page, const std::string& name) {
    std::vector<std::string> section;
    bool inside = false;
    for (const std::string& line : linesOf(page)) {
        if (line.rfind(".SH ", 0) == 0)
            inside = roffText(line) == name;
        else if (inside)
            section.push_back(line);
    }
    return section;
}

// Every way an option of the command is written, as the table has it.
std::set<std::string> spellings(const cli::CommandSpec& spec) {
    std::set<std::string> names;
    for (const cli::Option* option : spec.options) {
        names.insert(option->name);
        if (option->shortName != nullptr) names.insert(option->shortName);
    }
    return names;
}

std::set<std::string> wordsOf(const std::string& text) {
    std::set<std::string> words;
    std::stringstream stream(text);
    for (std::string word; stream >> word;) words.insert(word);
    return words;
}

// The synopsis of each command, from the table: "tarvik-cli info [--json] ...".
std::vector<std::string> synopses() {
    std::vector<std::string> lines;
    for (const cli::CommandSpec& spec : cli::commandTable())
        lines.push_back(firstSynopsis(cli::parseArguments({spec.name, "--help"}).output).substr(7));
    return lines;
}

// What documents the command line lists its commands and options, so that one added to
// the table and forgotten in any of them fails here: the manual page's synopsis and
// options, the completion, README.txt's list of options.
TEST(CommandTable, EveryDocumentNamesItsCommandsAndOptions) {
    const std::string page = sourceFile("docs/tarvik-cli.1");
    std::vector<std::string> pageSynopses;
    std::string block;
    for (const std::string& line : manSection(page, "SYNOPSIS")) {
        if (line == ".br") {
            pageSynopses.push_back(block);
            block.clear();
        } else {
            block += (block.empty() ? "" : " ") + roffText(line);
        }
    }
    pageSynopses.push_back(block);
    std::set<std::string> optionTags;
    const std::vector<std::string> options = manSection(page, "OPTIONS");
    for (std::size_t i = 0; i + 1 < options.size(); ++i)
        if (options[i] == ".TP") optionTags.insert(roffText(options[i + 1]));

    const std::string completion = sourceFile("src/cli/tarvik-cli.bash");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(completion, found, std::regex(R"(local commands="([^"]*)\")")));
    std::set<std::string> commands = {"help"};
    for (const cli::CommandSpec& spec : cli::commandTable()) commands.insert(spec.name);
    EXPECT_EQ(wordsOf(found[1]), commands) << "the completion's commands";

    const std::string players = sourceFile("docs/PLAYER-README.txt");
    const std::vector<std::string> lines = synopses();
    for (std::size_t i = 0; i < cli::commandTable().size(); ++i) {
        const cli::CommandSpec& spec = cli::commandTable()[i];
        SCOPED_TRACE(spec.name);
        EXPECT_EQ(pageSynopses.at(i), lines[i]) << "the manual page's synopsis";
        for (const cli::Option* option : spec.options) {
            std::string tag = option->shortName != nullptr
                                  ? std::string(option->shortName) + ", " + option->name
                                  : option->name;
            if (option->valueName != nullptr) tag += std::string(" ") + option->valueName;
            EXPECT_EQ(optionTags.count(tag), 1u) << "the manual page's OPTIONS: " << tag;
            EXPECT_NE(players.find(option->name), std::string::npos) << "README.txt: " << tag;
        }
        const std::regex line(std::string(R"(\n\s*)") + spec.name + R"(\) options="([^"]*)\")");
        ASSERT_TRUE(std::regex_search(completion, found, line)) << "the completion";
        EXPECT_EQ(wordsOf(found[1]), spellings(spec)) << "the completion's options";
    }
}

}  // namespace
#endif
