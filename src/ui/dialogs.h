#pragma once

#include "app/app_state.h"

// The open-file dialog: the full path of the chosen file (at most 259 characters), or
// the empty text when the user cancels or the dialog cannot be shown. `pattern` lists
// "description|filter" pairs; `patternIndex` counts them from 0. `initialPath` names the
// folder to open in, optionally followed by a file name for the name field.
Text openFileRequester(const Text& title, const Text& initialPath, const Text& pattern,
                       int patternIndex);

// A message with one OK button; returns when the user has closed it.
void messageBox(const Text& title, const Text& text);
