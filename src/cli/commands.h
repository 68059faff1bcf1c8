#pragma once

#include "cli/arguments.h"

namespace cli {

// Carries out the request on each track it names, on its own; the exit status.
int run(const Request& request);

}  // namespace cli
