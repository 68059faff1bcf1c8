#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/track_problem.h"

using Bytes = std::vector<std::uint8_t>;

// A folder of its own for each test, removed afterwards.
struct ScratchDir {
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string file(const std::string& name) const;
    std::filesystem::path path;
};

// A track of `size` bytes whose records offset field (bytes 4-7) holds `recordsOffset`;
// every other byte follows a pattern seeded by `seed`, so that two tracks differ.
Bytes makeTrack(std::int32_t recordsOffset, std::size_t size, std::uint8_t seed = 1);

// A ghost file: its first line, the line end, then the block.
Bytes makeGhost(const std::string& firstLine, const std::string& lineEnd, const Bytes& block);

// A block of `size` bytes whose seven record words are `firstWord`, `firstWord` + 1, ...
Bytes makeBlock(std::size_t size, std::uint16_t firstWord, std::uint8_t seed = 7);

void writeFile(const std::string& path, const Bytes& bytes);
Bytes readFile(const std::string& path);
bool fileExistsOnDisk(const std::string& path);
// The names in `folder` that the safe write gives the files it keeps beside a track.
std::vector<std::string> temporaryFilesIn(const std::string& folder);
void makeReadOnly(const std::string& path);
void makeWritable(const std::string& path);

Bytes slice(const Bytes& bytes, std::size_t begin, std::size_t count);
void setWord(Bytes& bytes, std::size_t offset, std::uint16_t value);
std::uint16_t wordAt(const std::uint8_t* bytes, std::size_t offset);

// How a test failure shows a cause: in its words.
void PrintTo(const TrackProblem& problem, std::ostream* out);
