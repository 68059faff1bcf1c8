// tarvik-cli: the track operations of Tarvik Track-Reset from a shell, for players who
// script, for organisers who check many tracks at once, and for those who run the game
// under Wine on Linux.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/command_table.h"
#include "os/console.h"
#include "os/interruption.h"

int main(int argc, char** argv) {
#ifdef SIGPIPE
    // A reader that goes away (| head) is a report that cannot be written, which ends the
    // run after the track in hand and says so, rather than a signal that ends it anywhere.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() && os::consoleOfItsOwn()) {
        // Started from Explorer: a window that closed at once would show nothing.
        std::fputs(cli::helpWithoutACommand().c_str(), stdout);
        std::fflush(stdout);
        os::waitForKey();
        return cli::ExitUsage;
    }
    const cli::Parsed parsed = cli::parseArguments(args, os::argumentsSpelled(argc));
    if (!parsed.run) {
        errno = 0;
        const bool written = std::fputs(parsed.output.c_str(), stdout) >= 0 &&
                             std::fflush(stdout) == 0 && !std::ferror(stdout);
        const int cause = errno;
        std::fputs(parsed.error.c_str(), stderr);
        // A reader that has read enough of the help (| head) has what it wanted.
        if (written || cause == EPIPE) return parsed.status;
        // Help that cannot be written otherwise is an error, as any other report.
        std::fprintf(stderr, "tarvik-cli: cannot write the help to standard output: %s\n",
                     cause != 0 ? std::strerror(cause) : "an output error");
        return cli::ExitFailed;
    }
    // Ctrl-C, or a request to end, finishes or leaves untouched the track in hand, then ends
    // the run with what it did and how far it got.
    os::catchStopRequests();
    return parsed.request.command->run(parsed.request);
}
