#include "cli/arguments.h"

#include "cli/command_table.h"
#include "cli/commands.h"
#include "cli/reasons.h"

namespace cli {
namespace {

const char* const Operands =
    "TRACK is a track file, or a folder meaning the .trk files in it, in the order of\n"
    "their names (not those in the folders within it). Through a folder, a track that the\n"
    "command does not apply to is skipped: for restore-ghost one without a ghost file, for\n"
    "undo one without a copy. Each track is done on its own; a failure does not stop the\n"
    "others, and several tracks end with a summary line. -- ends the options, for a track\n"
    "whose name starts with -.\n"
    "\n"
    "Exit status: 0 every track done or skipped, 1 a track failed (a line on standard\n"
    "error says why and what to do) or the report could not be written, 2 usage error\n"
    "(nothing done).\n";

const char* const HelpUsage =
    "usage: tarvik-cli help [COMMAND]\n"
    "\n"
    "Shows how to use tarvik-cli, or one COMMAND: the same as tarvik-cli --help and\n"
    "tarvik-cli COMMAND --help.\n";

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
    for (const CommandSpec& spec : commandTable())
        text += (text.empty() ? "usage: " : "       ") + synopsis(spec) + "\n";
    text += "       tarvik-cli help [COMMAND] | COMMAND --help | --version\n\n";
    for (const CommandSpec& spec : commandTable())
        text += "  " + padded(spec.name, 15) + spec.summary + "\n";
    return text + "\n" + Operands;
}

std::string commandHelp(const CommandSpec& spec) {
    std::string text = "usage: " + synopsis(spec) + "\n\n" + spec.description + "\n";
    for (const Option* option : spec.options)
        text += "  " + padded(option->name, 12) + option->help + "\n";
    text += std::string("\n") + spec.jsonKeys + encodingHelp();
    // The commands that write tell why they skipped or refused a track.
    if (spec.run != static_cast<int (*)(const Request&)>(runInfo)) text += "\n" + reasonCodesHelp();
    return text + "\n" + Operands;
}

const CommandSpec* findCommand(const std::string& name) {
    for (const CommandSpec& spec : commandTable())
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

Parsed help(const std::vector<std::string>& args) {
    if (args.size() == 1) return printed(usage());
    if (args.size() > 2) return usageError("help takes one COMMAND");
    if (args[1] == "help") return printed(HelpUsage);
    const CommandSpec* spec = findCommand(args[1]);
    if (spec == nullptr) return usageError("unknown command " + args[1]);
    return printed(commandHelp(*spec));
}

}  // namespace

Parsed parseArguments(const std::vector<std::string>& args) {
    if (args.empty()) return usageError("no command given");
    if (isHelp(args[0])) return printed(usage());
    if (args[0] == "--version") {
        if (args.size() > 1) return usageError("--version takes nothing after it");
        return printed("tarvik-cli " TARVIK_CLI_VERSION "\n");
    }
    if (args[0] == "help") return help(args);
    const CommandSpec* spec = findCommand(args[0]);
    if (spec == nullptr) return usageError("unknown command " + args[0]);

    Parsed parsed;
    Request& request = parsed.request;
    request.command = spec;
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
