#include "os/byte_order.h"

#include <gtest/gtest.h>

#include <array>

namespace {

const std::uint8_t Stored[] = {0x78, 0x56, 0x34, 0x12, 0xff};

TEST(LittleEndian, TakesTheLowestByteFirst) {
    EXPECT_EQ(os::littleEndian(Stored, 1), 0x78u);
    EXPECT_EQ(os::littleEndian(Stored, 2), 0x5678u);
    EXPECT_EQ(os::littleEndian(Stored, 3), 0x345678u);
    EXPECT_EQ(os::littleEndian(Stored, 4), 0x12345678u);
    EXPECT_EQ(os::littleEndian(Stored + 1, 4), 0xff123456u) << "the top byte is not a sign";
}

TEST(StoreLittleEndian, WritesOnlyTheBytesAskedFor) {
    std::array<std::uint8_t, 5> bytes{0xaa, 0xaa, 0xaa, 0xaa, 0xaa};
    os::storeLittleEndian(bytes.data(), 6000, 2);
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 5>{0x70, 0x17, 0xaa, 0xaa, 0xaa}));
    os::storeLittleEndian(bytes.data() + 1, 0x12345678, 4);
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 5>{0x70, 0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(os::littleEndian(bytes.data() + 1, 4), 0x12345678u);
}

}  // namespace
