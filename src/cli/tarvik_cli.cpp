// tarvik-cli: the track operations of Tarvik Track-Reset from a shell, for players who
// script, for organisers who check many tracks at once, and for those who run the game
// under Wine on Linux.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/command_table.h"

int main(int argc, char** argv) {
    const cli::Parsed parsed = cli::parseArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.run) {
        errno = 0;
        const bool written = std::fputs(parsed.output.c_str(), stdout) >= 0 &&
                             std::fflush(stdout) == 0 && !std::ferror(stdout);
        const int cause = errno;
        std::fputs(parsed.error.c_str(), stderr);
        if (written) return parsed.status;
        // Help that cannot be written is an error too, as any other report.
        std::fprintf(stderr, "tarvik-cli: write error: %s\n", std::strerror(cause));
        return cli::ExitFailed;
    }
    return parsed.request.command->run(parsed.request);
}
