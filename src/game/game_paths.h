#pragma once

#include "app/app_state.h"

// How the tool turns the game folder and program paths into what the system is given.
// Folders end with a backslash, so that a file name is appended with no separator.

// `folder` with a backslash added at its end when it does not already end with one.
Text withTrailingBackslash(const Text& folder);

// The command line that starts `programPath` with no arguments: the path in double
// quotes, or unchanged when it already begins with one.
Text commandLineFor(const Text& programPath);

// `path` with every double quote removed.
Text withoutQuotes(const Text& path);

// The working folder the shell is given for `programPath`: up to and including its last
// backslash, or empty when there is no backslash after the first character.
Text shellFolderFor(const Text& programPath);
