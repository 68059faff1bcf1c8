#pragma once

// Numbers in the files the tool reads (tracks, bitmaps) are little-endian, whatever the
// machine.

#include <cstdint>

namespace os {

// The unsigned number in the `bytes` bytes (1 to 4) at `p`, least significant first.
inline std::uint32_t littleEndian(const std::uint8_t* p, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

// Stores the low `bytes` bytes (1 to 4) of `value` at `p`, least significant first.
inline void storeLittleEndian(std::uint8_t* p, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace os
