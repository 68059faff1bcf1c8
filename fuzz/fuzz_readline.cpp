// Arbitrary bytes through the one-line reader: the line is the bytes up to the first
// CR, LF or NUL, and the reader moves past at most two line-end bytes.

#include <cstdint>
#include <cstring>

#include "track/ghost_file.h"

namespace {

void check(bool rule) {
    if (!rule) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t position = 0;
    const Text line = readLine(data, size, position);
    check(position <= size);
    check(line.size() <= position && position <= line.size() + 2);
    check(std::memcmp(line.data(), data, line.size()) == 0);
    for (char c : line) check(c != '\r' && c != '\n' && c != '\0');
    if (line.size() < size) {
        const std::uint8_t end = data[line.size()];
        check(end == '\r' || end == '\n' || end == 0);
        const bool crlf = end == '\r' && line.size() + 1 < size && data[line.size() + 1] == '\n';
        check(position == line.size() + (crlf ? 2 : 1));
    } else {
        check(position == size);
    }
    return 0;
}
