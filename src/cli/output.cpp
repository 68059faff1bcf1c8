#include "cli/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/command_table.h"
#include "cli/report.h"

namespace cli {

Report::Report(const Request& request) : request_(request) {}

void Report::say(const std::string& line, bool always) {
    if (request_.quiet && !always) return;
    std::fputs((printable(line) + "\n").c_str(), stdout);
}

void Report::object(const std::string& json, bool always) {
    if (request_.quiet && !always) return;
    std::fputs((json + "\n").c_str(), stdout);
}

void Report::fail(const std::string& track, const std::string& why) {
    error("tarvik-cli: " + printable(track) + ": " + printable(why));
}

void Report::notice(const std::string& track, const std::string& what) { fail(track, what); }

void Report::error(const std::string& line) {
    // Lines in the order they happened, also when both streams go to one file.
    flush();
    std::fputs((line + "\n").c_str(), stderr);
    std::fflush(stderr);
}

void Report::count(const std::string& tally) {
    ++tracks_;
    if (tally == "failed") ++failed_;
    for (auto& [name, number] : tallies_) {
        if (name == tally) {
            ++number;
            return;
        }
    }
    tallies_.emplace_back(tally, 1);
}

bool Report::flush() {
    if (broken_) return false;
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    broken_ = true;
    const int cause = errno;
    // A reader that has seen enough (| head) of a run that changes nothing leaves nothing
    // for the user to learn of the tracks not begun: the run ends there, as ls does.
    const bool changesFiles =
        request_.command != nullptr && request_.command->writes && !request_.dryRun;
    if (cause == EPIPE && !changesFiles) {
        readerGone_ = true;
        stopAfterTrack("the reader went away", ExitOk);
        return false;
    }
    stopAfterTrack("cannot write the report to standard output: " +
                   std::string(cause != 0 ? std::strerror(cause) : "an output error") +
                   ": stopped");
    return false;
}

void Report::stopAfterTrack(const std::string& why, int status) {
    if (!stopped_.empty()) return;
    stopped_ = why;
    stopStatus_ = status;
}

int Report::finish(bool summary, const std::vector<std::string>& order, std::size_t total) {
    if (summary && !broken_) {
        std::string line = tracks_ == 1 ? "1 track" : thousands(tracks_) + " tracks";
        std::string parts;
        const auto add = [&](const std::string& name, std::size_t number) {
            parts += (parts.empty() ? " " : ", ") + thousands(number) + " " + name;
        };
        for (const std::string& name : order)
            for (const auto& [tally, number] : tallies_)
                if (tally == name && name != "failed") add(name, number);
        for (const auto& [tally, number] : tallies_) {
            bool listed = tally == "failed";
            for (const std::string& name : order) listed = listed || tally == name;
            if (!listed) add(tally, number);
        }
        if (failed_ > 0) add("failed", failed_);
        // An empty list of tracks is nothing to do: "0 tracks".
        line += (parts.empty() ? "" : ":" + parts) +
                (request_.dryRun ? " [dry run: nothing written]" : "");
        // A script reads objects from standard output; the summary is for whoever reads
        // standard error then.
        if (request_.json)
            error(line);
        else
            say(line, true);
    }
    flush();
    if (readerGone_) return failed_ > 0 ? ExitFailed : ExitOk;
    if (stopping()) {
        const std::string of = thousands(total) + (total == 1 ? " track" : " tracks");
        std::fputs(("tarvik-cli: " + stopped_ + " after " + thousands(tracks_) + " of " + of + "\n")
                       .c_str(),
                   stderr);
        std::fflush(stderr);
    }
    if (stopping()) return stopStatus_;
    return failed_ > 0 ? ExitFailed : ExitOk;
}

}  // namespace cli
