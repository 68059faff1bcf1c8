#include "cli/arguments.h"

#include "cli/command_table.h"
#include "cli/reasons.h"

namespace cli {
namespace {

const char* const Operands =
    "TRACK is a track file, or a folder meaning the .trk files in it, in the order of\n"
    "their names; with -r also those in the folders below it, in the order of their\n"
    "paths. With --files-from FILE the tracks named in FILE (folders too) follow the\n"
    "TRACKs, and TRACK may be left out. A track that the command does not apply to is\n"
    "skipped, however it was named: for restore-ghost one without a ghost file, for undo\n"
    "one without a copy, for restore one without that version. Each track is done on its\n"
    "own; a failure does not stop the others, and several tracks end with a summary\n"
    "line. -- ends the options, for a track whose name starts with -.\n"
    "\n"
    "Exit status: 0 every track done or skipped, 1 a track failed (a line on standard\n"
    "error says why and what to do) or the report of a command that writes could not be\n"
    "written (info, history and a dry run end quietly when their reader goes), 2 usage\n"
    "error (nothing done).\n";

const char* const NoOperands =
    "Exit status: 0 done, 1 the store could not be read or the report could not be\n"
    "written, 2 usage error (nothing done).\n";

const char* const HelpUsage =
    "usage: tarvik-cli help [COMMAND]\n"
    "\n"
    "Shows how to use tarvik-cli, or one COMMAND: the same as tarvik-cli --help and\n"
    "tarvik-cli COMMAND --help.\n";

// How an option is written in a synopsis: "[-r]", "[--files-from FILE]"; one that the
// command needs without brackets.
std::string synopsisItem(const Option& option, bool needed) {
    const char* name = option.shortName != nullptr ? option.shortName : option.name;
    const std::string item =
        name + (option.valueName != nullptr ? std::string(" ") + option.valueName : "");
    return needed ? item : "[" + item + "]";
}

// How it is listed under the command's help: "-r, --recursive", "--files-from FILE".
std::string helpLabel(const Option& option) {
    std::string label = option.shortName != nullptr ? std::string(option.shortName) + ", " : "";
    label += option.name;
    return option.valueName != nullptr ? label + " " + option.valueName : label;
}

// A command's synopsis after `lead` ("usage: "), broken before an item that would reach
// the 80th column, which a console of 80 columns would break anywhere.
std::string synopsis(const CommandSpec& spec, const std::string& lead) {
    constexpr std::size_t MostColumns = 79;
    const std::string more = std::string(lead.size() + 4, ' ');
    std::string text = lead + "tarvik-cli " + spec.name;
    std::size_t lineStart = 0;
    std::vector<std::string> items;
    for (const Option* option : spec.options)
        items.push_back(synopsisItem(*option, option == spec.needed));
    if (spec.takesTracks) items.push_back("TRACK...");
    for (const std::string& item : items) {
        if (text.size() - lineStart + 1 + item.size() > MostColumns) {
            text += "\n";
            lineStart = text.size();
            text += more + item;
        } else {
            text += " " + item;
        }
    }
    return text + "\n";
}

std::string padded(const std::string& text, std::size_t width) {
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

std::string usage() {
    std::string text;
    for (const CommandSpec& spec : commandTable())
        text += synopsis(spec, text.empty() ? "usage: " : "       ");
    text += "       tarvik-cli help [COMMAND] | COMMAND --help | --version\n\n";
    for (const CommandSpec& spec : commandTable())
        text += "  " + padded(spec.name, 15) + spec.summary + "\n";
    return text + "\n" + Operands;
}

std::string commandHelp(const CommandSpec& spec) {
    std::string text = synopsis(spec, "usage: ") + "\n" + spec.description + "\n";
    // A label too long for its column has its help on a line of its own.
    for (const Option* option : spec.options) {
        const std::string label = helpLabel(*option);
        text += "  " +
                (label.size() < 12 ? padded(label, 12) : label + "\n" + std::string(14, ' ')) +
                option->help + "\n";
    }
    // A command without JSON output has no keys to list.
    if (spec.jsonKeys != nullptr) text += std::string("\n") + spec.jsonKeys + encodingHelp();
    // The commands that write tell why they skipped or refused a track.
    if (spec.tellsReasons) text += "\n" + reasonCodesHelp();
    return text + "\n" + (spec.takesTracks ? Operands : NoOperands);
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

// The problem, and where the whole usage is: the usage itself would bury the problem.
Parsed usageError(const std::string& problem, const CommandSpec* spec = nullptr) {
    Parsed parsed;
    const std::string help = spec != nullptr ? std::string(spec->name) + " --help" : "--help";
    parsed.error = "tarvik-cli: " + problem + "\nTry 'tarvik-cli " + help + "'.\n";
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

// The option that `arg` names, with the value it carries after "=" when it does.
const Option* findOption(const CommandSpec& spec, const std::string& arg, std::string& attached,
                         bool& hasAttached) {
    const std::size_t equals = arg.find('=');
    hasAttached = arg.rfind("--", 0) == 0 && equals != std::string::npos;
    const std::string name = hasAttached ? arg.substr(0, equals) : arg;
    attached = hasAttached ? arg.substr(equals + 1) : "";
    for (const Option* option : spec.options)
        if (name == option->name || (option->shortName != nullptr && name == option->shortName))
            return option;
    return nullptr;
}

}  // namespace

Parsed parseArguments(const std::vector<std::string>& args, const std::vector<bool>& spelled) {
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
            if (i < spelled.size() && !spelled[i])
                request.misspelled.push_back(request.operands.size());
            request.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (isHelp(arg)) return printed(commandHelp(*spec));
        std::string value;
        bool attached = false;
        const Option* known = findOption(*spec, arg, value, attached);
        if (known == nullptr)
            return usageError("unknown option " + arg + " for " + spec->name, spec);
        if (known->flag != nullptr) {
            if (attached) return usageError(std::string(known->name) + " takes no value", spec);
            request.*(known->flag) = true;
            continue;
        }
        const std::string named = std::string(known->name) + " " + known->valueName;
        if (!attached) {
            if (i + 1 == args.size())
                return usageError(named + " needs its " + known->valueName, spec);
            value = args[++i];
        }
        if (value.empty()) return usageError(named + ": " + known->valueName + " is empty", spec);
        if (known->check != nullptr && known->check(value) != nullptr)
            return usageError(named + ": " + known->check(value), spec);
        if (i < spelled.size() && !spelled[i])
            return usageError(named + ": the name cannot be spelled in the system code page", spec);
        if (!(request.*(known->value)).empty())
            return usageError(std::string(known->name) + " is given twice", spec);
        request.*(known->value) = value;
    }
    if (spec->needed != nullptr && (request.*(spec->needed->value)).empty())
        return usageError(std::string(spec->name) + " needs " + spec->needed->name + " " +
                              spec->needed->valueName,
                          spec);
    if (!spec->takesTracks) {
        if (!request.operands.empty())
            return usageError(std::string(spec->name) + " takes no TRACK", spec);
        parsed.run = true;
        return parsed;
    }
    if (request.nullSeparated && request.filesFrom.empty())
        return usageError(
            "-0 (--null) tells how the names of --files-from end; give --files-from FILE", spec);
    if (request.operands.empty() && request.filesFrom.empty())
        return usageError("at least one TRACK is needed (or --files-from FILE)", spec);
    for (const std::string& operand : request.operands)
        if (operand.empty()) return usageError("TRACK is empty", spec);
    parsed.run = true;
    return parsed;
}

std::string helpWithoutACommand() {
    return usage() +
           "\ntarvik-cli works from a command prompt: open one (cmd or PowerShell) and give it\n"
           "a command there, for example\n"
           "  tarvik-cli info C:\\Games\\GeneRally\\Tracks\n"
           "\nPress a key to close this window.\n";
}

}  // namespace cli
