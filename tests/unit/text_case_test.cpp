#include "app/text_case.h"

#include <gtest/gtest.h>

namespace {

TEST(LowerCase, RaisesOnlyTheCapitalRanges) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string lowered = lowerCase(all);
    ASSERT_EQ(lowered.size(), all.size());
    for (int b = 0; b < 256; ++b) {
        const bool capital = (b >= 0x41 && b <= 0x5A) || (b >= 0xC0 && b <= 0xDE);
        EXPECT_EQ(static_cast<unsigned char>(lowered[b]), capital ? b + 0x20 : b) << "byte " << b;
    }
}

TEST(AsciiLower, LowersOnlyAToZ) {
    for (int b = 0; b < 256; ++b) {
        const bool capital = b >= 'A' && b <= 'Z';
        EXPECT_EQ(static_cast<unsigned char>(asciiLower(static_cast<char>(b))),
                  capital ? b + 0x20 : b)
            << "byte " << b;
    }
}

struct SameCase {
    const char* a;
    const char* b;
    bool same;
};

const SameCase sameCases[] = {
    {"Monza.TRK", "monza.trk", true},
    {"GeneRally", "GENERALLY", true},
    {"", "", true},
    {"monza.trk", "monza.trk ", false},
    {"\xC0", "\xE0", false},  // Latin-1 capitals are not folded here
    {"[", "{", false},        // 0x20 apart, but not letters
};

TEST(SameIgnoringAsciiCase, TakesCapitalsAsSmallLettersAndNothingElse) {
    for (const SameCase& c : sameCases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(sameIgnoringAsciiCase(c.a, c.b), c.same);
        EXPECT_EQ(sameIgnoringAsciiCase(c.b, c.a), c.same);
    }
}

}  // namespace
