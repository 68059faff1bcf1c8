#include <sys/ioctl.h>
#include <unistd.h>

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

}  // namespace os
