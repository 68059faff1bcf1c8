#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The MD5 digest (RFC 1321) of `count` bytes as 32 lower-case hexadecimal digits.
std::string computeFingerprint(const std::uint8_t* bytes, std::size_t count);
