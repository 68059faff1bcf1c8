#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "os/console.h"

namespace os {

bool isTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

int terminalColumns(std::FILE* stream) {
    winsize size{};
    if (!isTerminal(stream) || ::ioctl(::fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

std::string toUtf8(const std::string& text, bool& exact) {
    exact = true;
    std::string utf8;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8Sequence(text, at);
        if (length == 0) {
            exact = false;
            utf8 += "\xef\xbf\xbd";  // U+FFFD, the replacement character
            ++at;
        } else {
            utf8.append(text, at, length);
            at += length;
        }
    }
    return utf8;
}

std::string nameFromList(const std::string& bytes, bool& exact) {
    exact = true;
    return bytes;
}

bool readStandardInput(std::string& bytes) {
    bytes.clear();
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got == 0) return true;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

std::vector<bool> argumentsSpelled(int argc) {
    return std::vector<bool>(argc > 1 ? static_cast<std::size_t>(argc - 1) : 0, true);
}

bool consoleOfItsOwn() { return false; }

void waitForKey() {}

}  // namespace os
