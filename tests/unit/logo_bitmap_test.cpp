#include "assets/logo_bitmap.h"

#include <gtest/gtest.h>

#include <bitset>
#include <cstddef>
#include <cstdint>

namespace {

constexpr std::size_t LogoFileBytes = 31886;
constexpr std::size_t PixelDataOffset = 118;
constexpr std::size_t LogoWidthPx = 300;
constexpr std::size_t LogoHeightPx = 209;
constexpr std::size_t RowBytes = 152;  // 300 pixels of 4 bits, padded to whole 32-bit words

std::uint32_t littleEndianAt(std::size_t offset, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = width; i-- > 0;) {
        value = (value << 8) | LogoBitmap[offset + i];
    }
    return value;
}

struct HeaderField {
    const char* name;
    std::size_t offset;
    std::size_t width;
    std::uint32_t expected;
};

// Height is read unsigned, so a top-down (negative) height fails as well.
const HeaderField logoHeaderFields[] = {
    {"file size", 2, 4, 31886},
    {"pixel data offset", 10, 4, 118},
    {"information header size", 14, 4, 40},
    {"width", 18, 4, 300},
    {"height", 22, 4, 209},
    {"planes", 26, 2, 1},
    {"bits per pixel", 28, 2, 4},
    {"compression", 30, 4, 0},
    {"image size", 34, 4, 31768},
    {"horizontal pixels per metre", 38, 4, 2835},
    {"vertical pixels per metre", 42, 4, 2835},
    {"colours used", 46, 4, 16},
};

TEST(LogoBitmap, IsOneWholeBmpFile) {
    ASSERT_EQ(LogoBitmapSize, LogoFileBytes);
    EXPECT_EQ(LogoBitmap[0], 'B');
    EXPECT_EQ(LogoBitmap[1], 'M');
}

TEST(LogoBitmap, HeadersDescribeA16ColourPictureOf300By209) {
    ASSERT_EQ(LogoBitmapSize, LogoFileBytes);
    for (const HeaderField& field : logoHeaderFields) {
        SCOPED_TRACE(field.name);
        EXPECT_EQ(littleEndianAt(field.offset, field.width), field.expected);
    }
}

TEST(LogoBitmap, PixelsShowMoreThanAFewColours) {
    ASSERT_EQ(LogoBitmapSize, PixelDataOffset + RowBytes * LogoHeightPx);
    std::bitset<16> usedIndexes;
    for (std::size_t row = 0; row < LogoHeightPx; ++row) {
        const std::uint8_t* pixels = LogoBitmap + PixelDataOffset + row * RowBytes;
        for (std::size_t x = 0; x < LogoWidthPx; ++x) {
            const std::uint8_t pair = pixels[x / 2];
            usedIndexes.set(x % 2 == 0 ? pair >> 4 : pair & 0x0F);
        }
    }
    EXPECT_GT(usedIndexes.count(), 3u);
}

}  // namespace
