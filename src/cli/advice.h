#pragma once

// What a player can do about each cause that stops tarvik-cli, so that every refusal says
// it. README.txt holds the same words in its table of messages.

#include <string>
#include <vector>

namespace cli {

struct Advice {
    const char* cause;  // the words of the cause, or a part that only that cause holds
    const char* advice;
};

const std::vector<Advice>& adviceTable();

// What the player can do about `cause`: the advice of the first entry whose words the
// cause holds; empty when there is none.
std::string adviceFor(const std::string& cause);

// The cause with its advice: "read-only" gives "read-only: clear the read-only flag
// (Linux: chmod u+w TRACK) or copy the track". Only for causes that hold no name, whose
// letters might hold another cause's words.
std::string because(const std::string& cause);

}  // namespace cli
