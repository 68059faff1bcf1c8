#pragma once

#include "app/app_state.h"

// Finding and starting the game's programs. This layer shows no window of its own: it
// asks for the game through the requester that the window layer gives it, and says what
// became of a start, for the window layer to tell the user.

inline const Text GameProgramName = "GeneRally.exe";
inline const Text ZipperProgramName = "Comp_zipper.exe";

// The open-file requester: the full path chosen, or empty when the user gave none.
using FileRequester = Text (*)(const Text& title, const Text& initialPath, const Text& pattern,
                               int patternIndex);

// Makes sure gamePath holds GeneRally.exe, asking the user for it when it does not.
// False when the user gives none, which ends the tool.
bool locateGame(AppState& app, FileRequester askForFile);

enum class Launch {
    Started,         // started, or tried to: a program that fails to start shows nothing
    NoTrack,         // Start GR without a track: nothing started, the tool goes on
    ProgramMissing,  // the program is not in gamePath: the tool ends
};

// Start GR: starts the game and switches the main loop to polling, so that F5 is seen.
Launch startGame(AppState& app);

// ZIP: starts the zipper; the main loop waits for events again.
Launch startZipper(AppState& app);

// Starts a program with no arguments in the tool's current directory, or failing that
// through the shell. True when either way succeeded; the tool keeps no handle on it.
bool launchProgram(const Text& path);
