#pragma once

// The runners of the command table: each carries out its command on every track that the
// request names, each on its own, and gives the exit status.

#include "cli/arguments.h"
#include "os/file_access.h"

namespace cli {

int runInfo(const Request& request);
int runReset(const Request& request);
int runRestoreGhost(const Request& request);
int runUndo(const Request& request);

// The same with the file layer's steps given, for tests that stop or fail one of them.
int runInfo(const Request& request, const os::FileSystem& files);
int runReset(const Request& request, const os::FileSystem& files);
int runRestoreGhost(const Request& request, const os::FileSystem& files);
int runUndo(const Request& request, const os::FileSystem& files);

}  // namespace cli
