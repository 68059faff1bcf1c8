#pragma once

// The commands of tarvik-cli. Each entry holds everything about its command, its runner
// included, so that only what the table holds can run.

#include <vector>

#include "cli/arguments.h"

namespace cli {

// An option: a flag, or one that takes a value (`valueName`, stored in `value`).
struct Option {
    const char* name;             // "--recursive"
    const char* shortName;        // "-r", or null
    bool Request::*flag;          // null for an option with a value
    std::string Request::*value;  // null for a flag
    const char* valueName;        // "FILE"
    const char* help;
    // Why a value cannot serve, for the usage error; null when it can. Null: any value.
    const char* (*check)(const std::string& value);
};

struct CommandSpec {
    const char* name;
    std::vector<const Option*> options;
    const Option* needed;  // an option the command cannot run without; null for none
    bool takesTracks;      // TRACK... (and folders, -r, --files-from); else no operand
    bool tellsReasons;     // its help lists the reason codes of a refused track
    // It changes files, so a report that cannot be written stops it and says how far it
    // got; one that only looks (or a dry run) ends quietly when its reader goes (| head).
    bool writes;
    const char* summary;      // one line of the general usage
    const char* description;  // the command's own help
    const char* jsonKeys;     // what --json prints, in the command's help; null: no --json
    int (*run)(const Request& request);
};

const std::vector<CommandSpec>& commandTable();

// How the JSON of every command holds its texts, for the commands' help.
const char* encodingHelp();

}  // namespace cli
