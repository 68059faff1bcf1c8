#pragma once

#include "app/app_state.h"

// Whether the tool goes on after a step, or ends at once: without saving its settings,
// once its message box has been closed.
enum class ToolFlow { GoOn, EndTool };

inline const Text GameProgramName = "GeneRally.exe";
inline const Text ZipperProgramName = "Comp_zipper.exe";

// Makes sure gamePath holds GeneRally.exe, asking the user for it when it does not.
// Ends the tool when the user gives none.
ToolFlow locateGame(AppState& app);

// Start GR: starts the game and switches the main loop to polling, so that F5 is seen.
// Ends the tool when the game is missing from gamePath.
ToolFlow startGame(AppState& app);

// ZIP: starts the zipper. Ends the tool when it is missing from gamePath.
ToolFlow startZipper(AppState& app);

// Starts a program with no arguments in the tool's current directory, or failing that
// through the shell. True when either way succeeded; the tool keeps no handle on it.
bool launchProgram(const Text& path);
