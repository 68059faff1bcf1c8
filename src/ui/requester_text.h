#pragma once

#include <cstddef>
#include <string>

#include "app/app_state.h"

// Where the open-file dialog starts: a folder (empty for none) and a name for its name
// field (empty for none).
struct RequesterStart {
    Text folder;
    Text fileName;
};

// The filter list the dialog expects: "desc|filter|..." with every '|' turned into a
// zero byte, ending in two zero bytes.
std::string filterList(const Text& pattern);

// A name the dialog can show in its name field: not empty, no control character and
// none of " \ / : * ? < > |.
bool isValidFileName(const Text& name);

// Splits `initialPath` at its last backslash when that stands after the first character;
// otherwise the whole path is the name. A name that is not valid is dropped.
RequesterStart splitInitialPath(const Text& initialPath);

// At most `capacity` - 1 bytes of `text`, so that it fits a buffer of `capacity` bytes
// with its terminating zero.
Text fitToBuffer(const Text& text, std::size_t capacity);
