#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/track_problem.h"

// Texts are byte strings in the system's single-byte code page.
using Text = std::string;

inline const Text NoneMarker = "nix";

constexpr std::int32_t TrackImageCapacity = 1000000;  // bytes: 10^6, not 2^20
constexpr int PollDelayMs = 30;
inline const Text LineBreak = "\r\n";

// Everything the tool knows during a run. Exactly one instance, created by the entry
// point (or a test) and handed to every operation.
struct AppState {
    AppState();
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    Text gamePath;
    Text trackPath;
    Text ghostPath;

    // Allocated once, zero-filled, never resized or freed before the tool ends.
    std::unique_ptr<std::uint8_t[]> trackImage;
    std::int32_t trackSize = TrackImageCapacity;
    std::int32_t recordsOffset = 0;
    std::int32_t ghostSize = 0;
    Text trackFingerprint;
    Text ghostFingerprint;

    bool waitForEvents = true;
    bool lastWriteOk = false;

    // The track path whose load produced the image, empty while no load of the current
    // path succeeded. Writes compare it with trackPath so that a failed load of a newly
    // chosen track can never put the previous track's bytes under the new name.
    Text loadedTrackPath;
    // The files the last load read for trackPath and ghostPath when they are not those
    // paths themselves (the game's copies in VirtualStore), and why; empty otherwise.
    Text trackFile;
    Text trackFileWhy;
    Text ghostFile;
    Text ghostFileWhy;
    // Why the last load was refused; none after a load that succeeded.
    TrackProblem loadProblem;
    // The window takes a ghost file whose first line is longer than a fingerprint as a
    // ghost of another track, its block being the bytes after that line, all of them and
    // no more; tarvik-cli reports such a file as damaged.
    bool takeLongGhostLine = false;
    // Whether any load of this run has opened a track file. Until one has, both
    // fingerprints are the empty text, which the window takes as matching.
    bool trackFileOpened = false;
    // Why the last write was refused or failed; none after a write that succeeded.
    TrackProblem lastWriteProblem;
    // A write cut short that the last load or write mended; the window tells the player
    // and clears it.
    MendedWrite mended;

    // The store that keeps every version of a track before a write (track/version_store.h);
    // empty: no versions are kept (tools that write no player's tracks, and tests), unless
    // they are required, when no track is written without its version.
    Text versionsRoot;
    bool versionsRequired = false;

    // Working field of the writes: the memory that a write reads the track into, kept from
    // one write to the next, since F5 held down writes in every pass.
    std::vector<std::uint8_t> readBuffer;
    // The names of earlier versions' temporary files (".tarvik-<12 letters>.tmp") in each
    // folder a load looked at, listed once per folder and run: this version makes none.
    std::map<Text, std::vector<Text>> oldLeftovers;
    // The journals not applied that could not be set aside (another user's, in a sticky
    // folder), each named to the player once per run: every load meets them again.
    std::set<Text> strayJournalsTold;
};
