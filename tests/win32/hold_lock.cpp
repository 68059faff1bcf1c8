// Holds a track's lock as a run of the tool stopped in the middle would, until it is
// ended:   hold_lock TRACK
// Prints "held" on standard output once it holds it, or exits with 1 when it cannot.

#include <windows.h>

#include <cstdio>

#include "os/file_access.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    os::FileLock lock;
    if (os::lockPath(argv[1], 0, lock) != os::FileProblem::None) return 1;
    std::puts("held");
    std::fflush(stdout);
    Sleep(INFINITE);
    return 0;
}
