// tarvik-cli: the track operations of Tarvik Track-Reset from a shell, for players who
// script, for organisers who check many tracks at once, and for those who run the game
// under Wine on Linux.

#include <cstdio>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/command_table.h"

int main(int argc, char** argv) {
    const cli::Parsed parsed = cli::parseArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.run) {
        std::fputs(parsed.output.c_str(), stdout);
        std::fputs(parsed.error.c_str(), stderr);
        // Help that cannot be written is an error too, as any other report.
        return std::fflush(stdout) == 0 ? parsed.status : cli::ExitFailed;
    }
    return parsed.request.command->run(parsed.request);
}
