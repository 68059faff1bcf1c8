#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/command_table.h"

namespace {

using Args = std::vector<std::string>;

// The options a request has set, by name.
std::string flagsOf(const cli::Request& request) {
    std::string flags;
    const std::pair<bool, const char*> all[] = {
        {request.dryRun, "dry-run"}, {request.noGhost, "no-ghost"}, {request.force, "force"},
        {request.backup, "backup"},  {request.json, "json"},        {request.quiet, "quiet"},
    };
    for (const auto& [set, name] : all)
        if (set) flags += (flags.empty() ? "" : " ") + std::string(name);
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

TEST(ParseArguments, RefusesWhatItCannotRunWithTheUsage) {
    struct Case {
        Args args;
        const char* problem;
    };
    const Case cases[] = {
        {{}, "no command given"},
        {{"frobnicate", "x.trk"}, "unknown command frobnicate"},
        {{"--bogus"}, "unknown command --bogus"},
        {{"reset"}, "at least one TRACK is needed"},
        {{"reset", "--"}, "at least one TRACK is needed"},
        {{"reset", "--force", "a.trk"}, "unknown option --force for reset"},
        {{"info", "--dry-run", "a.trk"}, "unknown option --dry-run for info"},
        {{"info", "--backup", "a.trk"}, "unknown option --backup for info"},
        {{"undo", "--no-ghost", "a.trk"}, "unknown option --no-ghost for undo"},
        {{"info", ""}, "TRACK is empty"},
        {{"reset", "a.trk", ""}, "TRACK is empty"},
        {{"help", "frobnicate"}, "unknown command frobnicate"},
        {{"help", "help", "reset"}, "help takes one COMMAND"},
        {{"--version", "extra"}, "--version takes nothing after it"},
    };
    for (const Case& c : cases) {
        const cli::Parsed parsed = cli::parseArguments(c.args);
        SCOPED_TRACE(c.problem);
        EXPECT_FALSE(parsed.run);
        EXPECT_EQ(parsed.status, cli::ExitUsage);
        EXPECT_EQ(parsed.output, "");
        EXPECT_EQ(parsed.error.rfind("tarvik-cli: " + std::string(c.problem) + "\nusage: ", 0), 0u)
            << parsed.error;
    }
}

TEST(ParseArguments, PrintsHelpAndVersionAndRunsNothing) {
    struct Case {
        Args args;
        const char* firstLine;
    };
    const Case cases[] = {
        {{"--help"}, "usage: tarvik-cli info [--json] [--quiet] TRACK..."},
        {{"-h"}, "usage: tarvik-cli info [--json] [--quiet] TRACK..."},
        {{"help"}, "usage: tarvik-cli info [--json] [--quiet] TRACK..."},
        {{"help", "help"}, "usage: tarvik-cli help [COMMAND]"},
        {{"help", "undo"},
         "usage: tarvik-cli undo [--dry-run] [--backup] [--json] [--quiet] TRACK..."},
        {{"undo", "--help"},
         "usage: tarvik-cli undo [--dry-run] [--backup] [--json] [--quiet] TRACK..."},
        {{"undo", "x.trk", "-h", "--bogus"},
         "usage: tarvik-cli undo [--dry-run] [--backup] [--json] [--quiet] TRACK..."},
        {{"--version"}, "tarvik-cli " TARVIK_CLI_VERSION},
    };
    for (const Case& c : cases) {
        const cli::Parsed parsed = cli::parseArguments(c.args);
        SCOPED_TRACE(c.firstLine);
        EXPECT_FALSE(parsed.run);
        EXPECT_EQ(parsed.status, cli::ExitOk);
        EXPECT_EQ(parsed.error, "");
        EXPECT_EQ(parsed.output.substr(0, parsed.output.find('\n')), c.firstLine);
    }
}

TEST(CommandTable, EveryCommandHasARunnerAndItsHelp) {
    const std::string usage = cli::parseArguments({"--help"}).output;
    std::set<std::string> names;
    for (const cli::CommandSpec& spec : cli::commandTable()) {
        EXPECT_TRUE(names.insert(spec.name).second) << spec.name << " twice";
        EXPECT_NE(spec.run, nullptr) << spec.name;
        EXPECT_NE(usage.find(std::string("  ") + spec.name + " "), std::string::npos) << spec.name;
        const cli::Parsed parsed = cli::parseArguments({spec.name, "x.trk"});
        EXPECT_EQ(parsed.request.command, &spec);
    }
    EXPECT_EQ(names, (std::set<std::string>{"info", "reset", "restore-ghost", "undo"}));
}

}  // namespace
