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
    std::vector<std::string> operands;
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

Parsed parseArguments(const std::vector<std::string>& args);

}  // namespace cli
