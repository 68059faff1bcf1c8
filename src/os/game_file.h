#pragma once

// The file that the game itself reads and writes at a path. GeneRally is an old 32-bit
// program without a manifest, which Windows virtualises: under Program Files, ProgramData
// or the Windows folder its writes that the user may not make go to a copy in the user's
// VirtualStore, and from then on it reads that copy. This tool is never virtualised, so
// it looks for that copy itself, and a reset the game would not see is no reset.

#include <string>

#include "os/file_access.h"

namespace os {

struct GameFile {
    std::string read;   // what the game reads at the path
    std::string write;  // where the game's write goes
    std::string why;    // why that is not the path itself, in words; empty when it is
};

// The game's file at `path`: its VirtualStore copy when there is one; otherwise the file
// itself, whose write goes to a new VirtualStore copy when the user may not write it.
GameFile gameFile(const std::string& path, const FileSystem& files = systemFiles());

}  // namespace os
