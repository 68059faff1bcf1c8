#pragma once

// The report of one call as it goes out: lines for people and JSON objects for scripts on
// standard output, one line per failure on standard error, each track's part flushed as
// the track is done, and one summary line at the end.

#include <string>
#include <utility>
#include <vector>

#include "cli/arguments.h"

namespace cli {

class Report {
public:
    explicit Report(const Request& request);

    // A line for standard output, its control bytes escaped; with --quiet only when
    // `always`.
    void say(const std::string& line, bool always = false);
    // A JSON object on a line of its own; with --quiet only when `always`.
    void object(const std::string& json, bool always = false);
    // "tarvik-cli: TRACK: WHY" on standard error, after everything said before it.
    void fail(const std::string& track, const std::string& why);
    // The same form for what the player should know of a track that did not fail.
    void notice(const std::string& track, const std::string& what);
    // One track more under `tally` ("reset", "already reset", "failed") for the summary.
    void count(const std::string& tally);

    // Everything said so far goes out. False once standard output cannot be written; the
    // run then stops after the track in hand. A run that changes no file (info, history, a
    // dry run) whose reader went away (| head) ends quietly, with the status of the tracks
    // done so far.
    bool flush();

    // Ends the run after the track in hand: the runner asks stopping() after each track
    // and begins no other, and the end says `why` on standard error with how far the run
    // got: "tarvik-cli: WHY after 2 of 3 tracks". The first cause given is the one said.
    // `status` is the exit status it ends with (1 unless given).
    void stopAfterTrack(const std::string& why, int status = 1);
    bool stopping() const { return !stopped_.empty(); }

    // The summary line, "2,000 tracks: 1,954 reset, 4 already reset, 42 failed", its
    // tallies in the order given and "failed" last, and why the run stopped early, if it
    // did, out of `total` tracks; then the exit status.
    int finish(bool summary, const std::vector<std::string>& order, std::size_t total);

private:
    void error(const std::string& line);

    const Request& request_;
    std::vector<std::pair<std::string, std::size_t>> tallies_;
    std::size_t tracks_ = 0;
    std::size_t failed_ = 0;
    bool broken_ = false;
    bool readerGone_ = false;  // standard output's reader went, and nothing needs telling
    std::string stopped_;
    int stopStatus_ = 1;
};

}  // namespace cli
