#pragma once

// The folders within a folder, for a walk down a tree of them. Beside listFolder, which
// gives names alone: a walk must know which names are folders, also those whose names
// the code page cannot spell (Win32), which no other call can look at.

#include <string>
#include <vector>

#include "os/file_access.h"

namespace os {

// The names in the folder at `path` that are folders, or links to folders, without "."
// and "..", in no particular order; `exact` as listFolder gives it.
FileProblem listSubfolders(const std::string& path, std::vector<FolderEntry>& folders);

}  // namespace os
