#pragma once

// How tarvik-cli shows what info finds: key and value lines for one track, a table for
// several, and JSON objects with the same keys for scripts.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/track_facts.h"

namespace cli {

// A JSON string of bytes in the system code page: a byte from 0x80 up stands for the
// character of the same number (\u0080 to \u00ff), so that a script gets the bytes back
// by encoding the text as Latin-1.
std::string jsonString(const std::string& bytes);

// A text that may hold any byte, for a terminal: control bytes as \xNN, the rest as it is.
std::string printable(const std::string& bytes);

std::string wordList(const std::array<std::uint16_t, RecordWordCount>& words);

const char* ghostStateName(GhostState state);
// The ghost's state in words: "matches", "another track's", "none (not a regular file)".
std::string ghostStateWords(const GhostFacts& ghost);

std::string infoLines(const TrackFacts& facts);
std::string infoTable(const std::vector<TrackFacts>& tracks);
std::string infoJson(const TrackFacts& facts);
// The object of a track that could not be described: its keys all there, null.
std::string infoJsonFailure(const std::string& track, const std::string& error);

}  // namespace cli
