#pragma once

// The runners of the command table: each carries out its command on every track that the
// request names, each on its own, and gives the exit status.

#include <string>

#include "cli/arguments.h"
#include "os/file_access.h"

namespace cli {

int runInfo(const Request& request);
int runReset(const Request& request);
int runRestoreGhost(const Request& request);
int runUndo(const Request& request);
int runHistory(const Request& request);
int runRestore(const Request& request);
int runPrune(const Request& request);

// The same with the file layer's steps and the store of versions given, for tests that
// stop or fail a step.
struct Setting {
    const os::FileSystem& files;
    std::string versionsRoot;
    bool versionsRequired = false;  // no track is written without its version
};
int runInfo(const Request& request, const Setting& setting);
int runReset(const Request& request, const Setting& setting);
int runRestoreGhost(const Request& request, const Setting& setting);
int runUndo(const Request& request, const Setting& setting);
int runHistory(const Request& request, const Setting& setting);
int runRestore(const Request& request, const Setting& setting);
int runPrune(const Request& request, const Setting& setting);

}  // namespace cli
