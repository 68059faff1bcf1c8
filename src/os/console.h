#pragma once

// What the output of tarvik-cli meets: whether a stream goes to a terminal and how wide
// that is, and the system's texts as UTF-8, for JSON.

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace os {

// True when `stream` goes to a terminal (a console window on Windows), not to a file or
// a pipe.
bool isTerminal(std::FILE* stream);

// The width in columns of the terminal that `stream` goes to; 0 when it is none or the
// width cannot be told.
int terminalColumns(std::FILE* stream);

// A text of the system (a path, a line of a file) in UTF-8: on Windows converted from the
// code page; elsewhere the bytes themselves when they are UTF-8. `exact` is false when the
// text cannot be given back byte for byte from the result: bytes that are not UTF-8 (each
// becomes U+FFFD) or that the code page does not define.
std::string toUtf8(const std::string& text, bool& exact);

// A name from a list of tracks in the system's own spelling: on Windows a name in UTF-8
// (as jq and most tools write a list) goes into the code page, and any other name is
// taken as code page bytes already; elsewhere a name is its bytes. `exact` is false when
// the code page cannot spell the name.
std::string nameFromList(const std::string& bytes, bool& exact);

// The whole of standard input, byte for byte (on Windows not turned from CR LF). False
// when it cannot be read; errno then tells why.
bool readStandardInput(std::string& bytes);

// For each argument after the program's name, whether the program got it exactly. Windows
// hands a program its arguments in the code page, with "?" or a near letter for what the
// code page cannot spell, and such an argument names another file or none; elsewhere an
// argument is its bytes.
std::vector<bool> argumentsSpelled(int argc);

// Whether the program has a console of its own, which closes when it ends: a Windows
// console program started from Explorer rather than from a command prompt.
bool consoleOfItsOwn();

// Waits until a key is pressed in the program's console.
void waitForKey();

// The length of the UTF-8 sequence that starts at `at`: 1 to 4 bytes, or 0 when the bytes
// there are not UTF-8 (a stray byte, an overlong form, a surrogate, past U+10FFFF).
inline std::size_t utf8Sequence(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned int lowest = 0;  // the smallest code point a sequence of that length may hold
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        lowest = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        lowest = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    unsigned int point = lead & (0x7f >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80) return 0;
        point = point << 6 | (byte(at + i) & 0x3f);
    }
    if (point < lowest || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) return 0;
    return length;
}

}  // namespace os
