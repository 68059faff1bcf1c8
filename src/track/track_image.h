#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "app/app_state.h"
#include "os/file_access.h"
#include "track/ghost_file.h"

constexpr std::int32_t RecordsBlockSize = 9625;  // bytes
constexpr std::uint16_t ResetLapTime = 6000;
constexpr int RecordWordCount = 7;

// The ghost path of a track path: its last four characters replaced by ".flg".
Text deriveGhostPath(const Text& trackPath);

// Why a file could not be opened for reading, as a refused load names it.
Text describeReadProblem(os::FileProblem problem);

// Reads the track at trackPath and its ghost at ghostPath into the image and prepares
// the records block. A file that cannot be opened, or that cannot be a track (shorter
// than 8 bytes, larger than the image, or a records offset outside the file), leaves
// everything but ghostFingerprint as it was, and the writes refuse until a load of
// the current trackPath succeeds. `fileBytes`, when given, receives the track file's bytes
// as read, before the records block is prepared in the image; `ghost`, what the read of
// the ghost file found. Each path is read as the game reads it (os::gameFile): from its
// VirtualStore copy where Windows keeps one.
void loadTrack(AppState& app, std::vector<std::uint8_t>* fileBytes = nullptr,
               GhostReading* ghost = nullptr, const os::FileSystem& files = os::systemFiles());

void prepareRecordsBlock(AppState& app);

// Write the track file from the image: with its records reset, or with the ghost
// block after the track's leading bytes. lastWriteOk tells the outcome, and
// lastWriteProblem why it failed; a refused or failed write leaves the file exactly as
// it was. A track whose bytes before the records block are no longer those the load
// read (another program saved it since) is not written: TrackChangedSinceLoad. The
// write holds the track's lock, so that it never falls between the steps of another run
// of the tool. It goes where the game's write would go (os::writeGameFile). `files` is
// for tests that make a step of the write fail.
void resetRecords(AppState& app, const os::FileSystem& files = os::systemFiles());
void restoreGhost(AppState& app, const os::FileSystem& files = os::systemFiles());

inline const Text TrackChangedSinceLoad = "the track changed since it was loaded";

// Whether the last write was refused because the track changed since it was loaded; the
// image then no longer describes the file, and a fresh load does.
bool writeFoundTrackChanged(const AppState& app);

// Whether the image holds a load of the current trackPath.
bool trackLoaded(const AppState& app);

// Why resetRecords or restoreGhost would refuse to write, or empty when they would try.
Text resetRefusal(const AppState& app);
Text restoreRefusal(const AppState& app);

// The seven record words stored at the start of a records block.
std::array<std::uint16_t, RecordWordCount> recordWordsAt(const std::uint8_t* block);
