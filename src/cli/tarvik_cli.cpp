// tarvik-cli: the track operations of Tarvik Track-Reset from a shell, for players who
// script, for organisers who check many tracks at once, and for those who run the game
// under Wine on Linux.

#include <cstdio>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/commands.h"

int main(int argc, char** argv) {
    const cli::Parsed parsed = cli::parseArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.run) {
        std::fputs(parsed.output.c_str(), stdout);
        std::fputs(parsed.error.c_str(), stderr);
        return parsed.status;
    }
    return cli::run(parsed.request);
}
