#pragma once

// A hash of a file's bytes, eight at a time: it tells two contents apart (a journal cut
// short from a whole one, a version kept from the track as it now is) at the speed of
// memory, where a cryptographic digest would cost an F5 press several times over. Not for
// anything chosen by someone who wants a collision.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace os {

inline std::uint64_t contentHash(const std::uint8_t* data, std::size_t size,
                                 std::uint64_t hash = 0x243F6A8885A308D3ull) {
    constexpr std::uint64_t Prime = 0x9E3779B185EBCA87ull;
    const auto mix = [](std::uint64_t into, std::uint64_t word) {
        into = (into ^ word) * Prime;
        return into ^ (into >> 29);
    };
    // Eight lanes, each a chain of its own, so that the multiplications overlap: one chain
    // waits for each product before the next.
    constexpr std::size_t Lanes = 8;
    std::size_t at = 0;
    if (size >= Lanes * 8) {
        std::uint64_t lane[Lanes];
        for (std::size_t i = 0; i < Lanes; ++i) lane[i] = hash + i * Prime;
        for (; at + Lanes * 8 <= size; at += Lanes * 8)
            for (std::size_t i = 0; i < Lanes; ++i) {
                std::uint64_t word;
                std::memcpy(&word, data + at + 8 * i, 8);
                lane[i] = mix(lane[i], word);
            }
        for (std::size_t i = 0; i < Lanes; ++i) hash = mix(hash, lane[i]);
    }
    for (; at + 8 <= size; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + at, 8);
        hash = mix(hash, word);
    }
    for (; at < size; ++at) hash = ((hash ^ data[at]) * Prime) ^ (hash >> 31);
    return hash ^ (hash >> 32) ^ size;
}

// The hash in 16 lower-case hexadecimal digits.
inline std::string hashText(std::uint64_t hash) {
    std::string text(16, '0');
    for (int i = 15; i >= 0; --i, hash >>= 4) text[i] = "0123456789abcdef"[hash & 15];
    return text;
}

}  // namespace os
