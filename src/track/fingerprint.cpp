#include "track/fingerprint.h"

#include <cstring>

namespace {

struct Md5 {
    std::uint32_t a = 0x67452301, b = 0xefcdab89, c = 0x98badcfe, d = 0x10325476;
};

inline std::uint32_t rotl(std::uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

inline std::uint32_t loadLe(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

#define MD5_STEP(f, a, b, c, d, x, t, s) \
    a += f(b, c, d) + (x) + (t);         \
    a = rotl(a, s) + b;

#define F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define H(x, y, z) ((x) ^ (y) ^ (z))
#define I(x, y, z) ((y) ^ ((x) | ~(z)))

// The 64 steps written out: the compiler keeps the state in registers, which is what
// makes hashing a 1 MB track about as fast as OpenSSL's assembly.
void transform(Md5& m, const std::uint8_t* block) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = loadLe(block + 4 * i);
    std::uint32_t a = m.a, b = m.b, c = m.c, d = m.d;

    MD5_STEP(F, a, b, c, d, x[0], 0xd76aa478, 7)
    MD5_STEP(F, d, a, b, c, x[1], 0xe8c7b756, 12)
    MD5_STEP(F, c, d, a, b, x[2], 0x242070db, 17)
    MD5_STEP(F, b, c, d, a, x[3], 0xc1bdceee, 22)
    MD5_STEP(F, a, b, c, d, x[4], 0xf57c0faf, 7)
    MD5_STEP(F, d, a, b, c, x[5], 0x4787c62a, 12)
    MD5_STEP(F, c, d, a, b, x[6], 0xa8304613, 17)
    MD5_STEP(F, b, c, d, a, x[7], 0xfd469501, 22)
    MD5_STEP(F, a, b, c, d, x[8], 0x698098d8, 7)
    MD5_STEP(F, d, a, b, c, x[9], 0x8b44f7af, 12)
    MD5_STEP(F, c, d, a, b, x[10], 0xffff5bb1, 17)
    MD5_STEP(F, b, c, d, a, x[11], 0x895cd7be, 22)
    MD5_STEP(F, a, b, c, d, x[12], 0x6b901122, 7)
    MD5_STEP(F, d, a, b, c, x[13], 0xfd987193, 12)
    MD5_STEP(F, c, d, a, b, x[14], 0xa679438e, 17)
    MD5_STEP(F, b, c, d, a, x[15], 0x49b40821, 22)

    MD5_STEP(G, a, b, c, d, x[1], 0xf61e2562, 5)
    MD5_STEP(G, d, a, b, c, x[6], 0xc040b340, 9)
    MD5_STEP(G, c, d, a, b, x[11], 0x265e5a51, 14)
    MD5_STEP(G, b, c, d, a, x[0], 0xe9b6c7aa, 20)
    MD5_STEP(G, a, b, c, d, x[5], 0xd62f105d, 5)
    MD5_STEP(G, d, a, b, c, x[10], 0x02441453, 9)
    MD5_STEP(G, c, d, a, b, x[15], 0xd8a1e681, 14)
    MD5_STEP(G, b, c, d, a, x[4], 0xe7d3fbc8, 20)
    MD5_STEP(G, a, b, c, d, x[9], 0x21e1cde6, 5)
    MD5_STEP(G, d, a, b, c, x[14], 0xc33707d6, 9)
    MD5_STEP(G, c, d, a, b, x[3], 0xf4d50d87, 14)
    MD5_STEP(G, b, c, d, a, x[8], 0x455a14ed, 20)
    MD5_STEP(G, a, b, c, d, x[13], 0xa9e3e905, 5)
    MD5_STEP(G, d, a, b, c, x[2], 0xfcefa3f8, 9)
    MD5_STEP(G, c, d, a, b, x[7], 0x676f02d9, 14)
    MD5_STEP(G, b, c, d, a, x[12], 0x8d2a4c8a, 20)

    MD5_STEP(H, a, b, c, d, x[5], 0xfffa3942, 4)
    MD5_STEP(H, d, a, b, c, x[8], 0x8771f681, 11)
    MD5_STEP(H, c, d, a, b, x[11], 0x6d9d6122, 16)
    MD5_STEP(H, b, c, d, a, x[14], 0xfde5380c, 23)
    MD5_STEP(H, a, b, c, d, x[1], 0xa4beea44, 4)
    MD5_STEP(H, d, a, b, c, x[4], 0x4bdecfa9, 11)
    MD5_STEP(H, c, d, a, b, x[7], 0xf6bb4b60, 16)
    MD5_STEP(H, b, c, d, a, x[10], 0xbebfbc70, 23)
    MD5_STEP(H, a, b, c, d, x[13], 0x289b7ec6, 4)
    MD5_STEP(H, d, a, b, c, x[0], 0xeaa127fa, 11)
    MD5_STEP(H, c, d, a, b, x[3], 0xd4ef3085, 16)
    MD5_STEP(H, b, c, d, a, x[6], 0x04881d05, 23)
    MD5_STEP(H, a, b, c, d, x[9], 0xd9d4d039, 4)
    MD5_STEP(H, d, a, b, c, x[12], 0xe6db99e5, 11)
    MD5_STEP(H, c, d, a, b, x[15], 0x1fa27cf8, 16)
    MD5_STEP(H, b, c, d, a, x[2], 0xc4ac5665, 23)

    MD5_STEP(I, a, b, c, d, x[0], 0xf4292244, 6)
    MD5_STEP(I, d, a, b, c, x[7], 0x432aff97, 10)
    MD5_STEP(I, c, d, a, b, x[14], 0xab9423a7, 15)
    MD5_STEP(I, b, c, d, a, x[5], 0xfc93a039, 21)
    MD5_STEP(I, a, b, c, d, x[12], 0x655b59c3, 6)
    MD5_STEP(I, d, a, b, c, x[3], 0x8f0ccc92, 10)
    MD5_STEP(I, c, d, a, b, x[10], 0xffeff47d, 15)
    MD5_STEP(I, b, c, d, a, x[1], 0x85845dd1, 21)
    MD5_STEP(I, a, b, c, d, x[8], 0x6fa87e4f, 6)
    MD5_STEP(I, d, a, b, c, x[15], 0xfe2ce6e0, 10)
    MD5_STEP(I, c, d, a, b, x[6], 0xa3014314, 15)
    MD5_STEP(I, b, c, d, a, x[13], 0x4e0811a1, 21)
    MD5_STEP(I, a, b, c, d, x[4], 0xf7537e82, 6)
    MD5_STEP(I, d, a, b, c, x[11], 0xbd3af235, 10)
    MD5_STEP(I, c, d, a, b, x[2], 0x2ad7d2bb, 15)
    MD5_STEP(I, b, c, d, a, x[9], 0xeb86d391, 21)

    m.a += a;
    m.b += b;
    m.c += c;
    m.d += d;
}

#undef MD5_STEP
#undef F
#undef G
#undef H
#undef I

}  // namespace

std::string computeFingerprint(const std::uint8_t* bytes, std::size_t count) {
    Md5 m;
    std::size_t whole = count - count % 64;
    for (std::size_t i = 0; i < whole; i += 64) transform(m, bytes + i);

    // The tail, the 0x80 marker and the bit length fill one or two final blocks.
    std::uint8_t tail[128] = {};
    const std::size_t rest = count - whole;
    if (rest > 0) std::memcpy(tail, bytes + whole, rest);
    tail[rest] = 0x80;
    const std::size_t tailLength = rest < 56 ? 64 : 128;
    const std::uint64_t bits = static_cast<std::uint64_t>(count) * 8;
    for (int i = 0; i < 8; ++i)
        tail[tailLength - 8 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    transform(m, tail);
    if (tailLength == 128) transform(m, tail + 64);

    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(32);
    for (std::uint32_t word : {m.a, m.b, m.c, m.d}) {
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t byte = static_cast<std::uint8_t>(word >> (8 * i));
            text += digits[byte >> 4];
            text += digits[byte & 15];
        }
    }
    return text;
}
