#include "track/fingerprint.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "os/content_hash.h"

namespace {

struct DigestCase {
    std::string input;
    const char* digest;
};

// The test suite of RFC 1321, plus lengths on either side of the padding boundaries.
const DigestCase rfcCases[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
    {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
    {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
    {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
};

TEST(Fingerprint, MatchesTheReferenceDigests) {
    for (const auto& c : rfcCases) {
        EXPECT_EQ(computeFingerprint(reinterpret_cast<const std::uint8_t*>(c.input.data()),
                                     c.input.size()),
                  c.digest)
            << "input of " << c.input.size() << " bytes";
    }
}

}  // namespace

// The hash that names versions and checks journals must tell apart what a crash or a
// change leaves: a single bit anywhere (in the lanes and in the tail after them) and a
// file cut short; a journal's sum goes on from its header's, so the seed must count.
TEST(ContentHash, TellsApartEveryBitFlipAndEveryLengthAndTakesItsSeed) {
    std::vector<std::uint8_t> bytes(203);  // eight lanes of 8 bytes go 3 times, then a tail
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    std::set<std::uint64_t> seen;
    std::size_t made = 0;
    for (std::size_t bit = 0; bit < bytes.size() * 8; ++bit, ++made) {
        bytes[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        seen.insert(os::contentHash(bytes.data(), bytes.size()));
        bytes[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    }
    for (std::size_t length = 0; length <= bytes.size(); ++length, ++made)
        seen.insert(os::contentHash(bytes.data(), length));
    EXPECT_EQ(seen.size(), made);

    const std::uint64_t first = os::contentHash(bytes.data(), 100);
    EXPECT_NE(os::contentHash(bytes.data() + 100, bytes.size() - 100, first),
              os::contentHash(bytes.data() + 100, bytes.size() - 100));
}
