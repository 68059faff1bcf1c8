#pragma once

// The runners of the command table: each carries out its command on every track that the
// request names, each on its own, and gives the exit status.

#include "cli/arguments.h"

namespace cli {

int runInfo(const Request& request);
int runReset(const Request& request);
int runRestoreGhost(const Request& request);
int runUndo(const Request& request);

}  // namespace cli
