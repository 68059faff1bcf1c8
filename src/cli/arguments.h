#pragma once

// What a tarvik-cli command line asks for, and the help texts that describe it.

#include <string>
#include <vector>

namespace cli {

constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;  // at least one track failed, or the report could not be written
constexpr int ExitUsage = 2;   // nothing was done

struct CommandSpec;

struct Request {
    const CommandSpec* command = nullptr;
    bool dryRun = false;
    bool noGhost = false;
    bool force = false;
    bool backup = false;
    bool json = false;
    bool quiet = false;
    bool recursive = false;      // a folder means the tracks in it and in every folder below
    std::string filesFrom;       // a list of tracks to take after the operands; "-": standard input
    bool nullSeparated = false;  // that list's names end in NUL bytes, not line ends
    std::string to;              // the version that restore puts back
    std::vector<std::string> operands;
    // The operands, by position, that the program did not get exactly (os::argumentsSpelled).
    std::vector<std::size_t> misspelled;
};

// Either a request to carry out, or a text to print (help, version, a usage error) and
// the status to end with.
struct Parsed {
    bool run = false;
    Request request;
    std::string output;  // for standard output
    std::string error;   // for standard error
    int status = ExitOk;
};

// `spelled` tells for each argument whether the program got it exactly; none: all.
Parsed parseArguments(const std::vector<std::string>& args,
                      const std::vector<bool>& spelled = std::vector<bool>());

// What a console of its own shows when the program is started there without a command
// (from Explorer), before it waits for a key: the usage, and how to run a command.
std::string helpWithoutACommand();

}  // namespace cli
