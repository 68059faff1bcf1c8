#include "cli/arguments.h"

namespace cli {
namespace {

struct Option {
    const char* name;
    bool Request::*flag;
    const char* help;
};

const Option DryRun{"--dry-run", &Request::dryRun, "show what would be written, and write nothing"};
const Option NoGhost{"--no-ghost", &Request::noGhost,
                     "reset all seven record words, as if the track had no ghost file"};
const Option Force{"--force", &Request::force, "write a ghost that belongs to another track"};
const Option Backup{"--backup", &Request::backup,
                    "first keep the track as it is in a new copy TRACK.N.bak beside it\n"
                    "              (N: one more than its highest copy)"};
const Option Json{"--json", &Request::json,
                  "one JSON object per track, one per line (keys in the README)"};

struct CommandSpec {
    const char* name;
    Command command;
    std::vector<const Option*> options;
    const char* summary;      // one line of the general usage
    const char* description;  // the command's own help
};

const std::vector<CommandSpec>& commands() {
    static const std::vector<CommandSpec> specs = {
        {"info",
         Command::Info,
         {&Json},
         "show size, records, fingerprint and ghost file; several tracks as a table",
         "Shows each track's size, records offset, stored record words and whether they are\n"
         "reset, its fingerprint, and its ghost file (TRACK with .flg): its path, state, first\n"
         "line and sizes, or why it counts as none. Several tracks are shown as a table.\n"},
        {"reset",
         Command::Reset,
         {&DryRun, &NoGhost, &Backup},
         "rewrite tracks with their lap records reset",
         "Rewrites each track with its lap records reset. A track whose ghost file can be\n"
         "read keeps the first two record words of the ghost, and says so; --no-ghost resets\n"
         "all seven. What follows the records block in the track is dropped.\n"},
        {"restore-ghost",
         Command::RestoreGhost,
         {&Force, &DryRun, &Backup},
         "rewrite tracks with the fast-lap ghost block of their ghost files",
         "Rewrites each track with the fast-lap ghost block of its ghost file (TRACK with\n"
         ".flg) after the track's bytes before its records block. A ghost recorded on another\n"
         "track is refused unless --force is given.\n"},
        {"undo",
         Command::Undo,
         {&DryRun, &Backup},
         "put back the newest copy that --backup kept, and remove that copy",
         "Puts back the track's newest copy TRACK.N.bak (the highest N) with the same safe\n"
         "write, then removes that copy, so that each undo steps one write further back.\n"
         "With --backup the track as it was before the undo becomes the newest copy, so that\n"
         "a second undo takes the first one back.\n"},
    };
    return specs;
}

const char* const Operands =
    "TRACK is a track file, or a folder meaning the .trk files in it, in the order of\n"
    "their names (not those in the folders within it). Each track is done on its own; a\n"
    "failure does not stop the others. -- ends the options, for a track whose name starts\n"
    "with -.\n"
    "\n"
    "Exit status: 0 every track done, 1 a track failed (one line on standard error says\n"
    "why), 2 usage error (nothing done).\n";

std::string synopsis(const CommandSpec& spec) {
    std::string line = std::string("tarvik-cli ") + spec.name;
    for (const Option* option : spec.options) line += std::string(" [") + option->name + "]";
    return line + " TRACK...";
}

std::string padded(const std::string& text, std::size_t width) {
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

std::string usage() {
    std::string text;
    for (const CommandSpec& spec : commands())
        text += (text.empty() ? "usage: " : "       ") + synopsis(spec) + "\n";
    text += "       tarvik-cli help [COMMAND] | COMMAND --help | --version\n\n";
    for (const CommandSpec& spec : commands())
        text += "  " + padded(spec.name, 15) + spec.summary + "\n";
    return text + "\n" + Operands;
}

std::string commandHelp(const CommandSpec& spec) {
    std::string text = "usage: " + synopsis(spec) + "\n\n" + spec.description + "\n";
    for (const Option* option : spec.options)
        text += "  " + padded(option->name, 12) + option->help + "\n";
    return text + "\n" + Operands;
}

const CommandSpec* findCommand(const std::string& name) {
    for (const CommandSpec& spec : commands())
        if (name == spec.name) return &spec;
    return nullptr;
}

Parsed printed(std::string text) {
    Parsed parsed;
    parsed.output = std::move(text);
    return parsed;
}

Parsed usageError(const std::string& problem) {
    Parsed parsed;
    parsed.error = "tarvik-cli: " + problem + "\n" + usage();
    parsed.status = ExitUsage;
    return parsed;
}

bool isHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

}  // namespace

Parsed parseArguments(const std::vector<std::string>& args) {
    if (args.empty()) return usageError("no command given");
    if (isHelp(args[0])) return printed(usage());
    if (args[0] == "--version") return printed("tarvik-cli " TARVIK_CLI_VERSION "\n");
    if (args[0] == "help") {
        if (args.size() == 1) return printed(usage());
        const CommandSpec* spec = findCommand(args[1]);
        if (spec == nullptr) return usageError("unknown command " + args[1]);
        if (args.size() > 2) return usageError("help takes one COMMAND");
        return printed(commandHelp(*spec));
    }
    const CommandSpec* spec = findCommand(args[0]);
    if (spec == nullptr) return usageError("unknown command " + args[0]);

    Parsed parsed;
    Request& request = parsed.request;
    request.command = spec->command;
    request.commandName = spec->name;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            request.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (isHelp(arg)) return printed(commandHelp(*spec));
        const Option* known = nullptr;
        for (const Option* option : spec->options)
            if (arg == option->name) known = option;
        if (known == nullptr) return usageError("unknown option " + arg + " for " + spec->name);
        request.*(known->flag) = true;
    }
    if (request.operands.empty()) return usageError("at least one TRACK is needed");
    for (const std::string& operand : request.operands)
        if (operand.empty()) return usageError("TRACK is empty");
    parsed.run = true;
    return parsed;
}

}  // namespace cli
