// Holds a file open, as the game or a virus scanner may, until it is ended:
//   hold_file PATH ACCESS SHARING READY-EVENT
// ACCESS and SHARING are the numbers CreateFileA takes. Sets the named event once the
// file is open (with "-" for READY-EVENT, prints "held" on standard output instead, for a
// test outside Wine), or exits with 1 when it cannot be opened.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    const HANDLE file =
        CreateFileA(argv[1], std::strtoul(argv[2], nullptr, 0), std::strtoul(argv[3], nullptr, 0),
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    if (std::strcmp(argv[4], "-") == 0) {
        std::puts("held");
        std::fflush(stdout);
    } else {
        const HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[4]);
        if (ready == nullptr) return 1;
        SetEvent(ready);
    }
    Sleep(INFINITE);
    return 0;
}
