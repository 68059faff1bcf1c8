#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "app/app_state.h"
#include "os/file_access.h"
#include "os/game_file.h"
#include "track/ghost_file.h"

constexpr std::int32_t RecordsBlockSize = 9625;  // bytes
constexpr std::uint16_t ResetLapTime = 6000;
constexpr int RecordWordCount = 7;

// The ghost path of a track path: its last four characters replaced by ".flg".
Text deriveGhostPath(const Text& trackPath);

// The cause of a file problem met while reading a file, and while writing one.
TrackCause readCause(os::FileProblem problem);
TrackCause writeCause(os::FileProblem problem);
// Why a file could not be opened for reading, in words.
Text describeReadProblem(os::FileProblem problem);

// A track file as read at one moment, whole, or why it cannot be a track: shorter than 8
// bytes, larger than the image, or a records offset outside the file. The bytes of a file
// that opens but cannot be a track are read all the same, up to the image's size.
struct TrackRead {
    TrackProblem problem;
    bool opened = false;
    std::vector<std::uint8_t> bytes;
    std::int32_t recordsOffset = 0;
    bool loaded() const { return !problem; }
};
void readTrackFile(const Text& path, TrackRead& read);
// What the bytes in `read` are as a track, as readTrackFile finds them in a file: for
// bytes from elsewhere (a copy or a version to put back).
void takeAsTrack(TrackRead& read);

// Reads the track at trackPath and its ghost at ghostPath into the image and prepares
// the records block. A file that cannot be opened, or that cannot be a track, leaves
// everything but ghostFingerprint as it was (an empty file sets trackSize to 0), and the
// writes refuse until a load of the current trackPath succeeds. `fileBytes`, when given,
// receives the track file's bytes as read, before the records block is prepared in the
// image; `ghost`, what the read of the ghost file found. Each path is read as the game
// reads it (os::gameFile): from its VirtualStore copy where Windows keeps one. A write
// that a crash cut short is mended first (app.mended says what the player is told).
void loadTrack(AppState& app, std::vector<std::uint8_t>* fileBytes = nullptr,
               GhostReading* ghost = nullptr, const os::FileSystem& files = os::systemFiles());

// The second half of a load: `read` becomes the image, or the reason the load was refused,
// and the ghost at ghostPath (the game's file `ghostFile`) is read into it.
// `samePrefix`: the caller has found the track's bytes before the records block to be those
// the image holds.
void applyLoad(AppState& app, const TrackRead& read, const os::GameFile& trackFile,
               const os::GameFile& ghostFile, GhostReading* ghost = nullptr,
               bool samePrefix = false);

void prepareRecordsBlock(AppState& app);

// Whether the image holds a load of the current trackPath.
bool trackLoaded(const AppState& app);

// Why a reset or a ghost restore of the image would refuse to write; none when it would try.
TrackProblem resetRefusal(const AppState& app);
TrackProblem restoreRefusal(const AppState& app);

// The seven record words stored at the start of a records block.
std::array<std::uint16_t, RecordWordCount> recordWordsAt(const std::uint8_t* block);
