#include "track/records_held.h"

#include <algorithm>

#include "os/byte_order.h"

RecordsHeld recordsHeld(const std::uint8_t* bytes, std::size_t size, const GhostWords* ghostWords) {
    constexpr std::size_t OffsetField = 4;  // bytes 4 to 7
    if (size < OffsetField + 4) return RecordsHeld::NoFullBlock;
    const std::uint64_t offset = os::littleEndian(bytes + OffsetField, 4);
    if (offset > size || size - offset < static_cast<std::uint64_t>(RecordsBlockSize))
        return RecordsHeld::NoFullBlock;
    const auto words = recordWordsAt(bytes + offset);
    const auto isReset = [](std::uint16_t word) { return word == ResetLapTime; };
    if (std::all_of(words.begin(), words.end(), isReset)) return RecordsHeld::Reset;
    if (ghostWords != nullptr && std::all_of(words.begin() + 2, words.end(), isReset) &&
        words[0] == (*ghostWords)[0] && words[1] == (*ghostWords)[1])
        return RecordsHeld::ResetKeepingGhostWords;
    return RecordsHeld::Records;
}

const char* recordsWords(RecordsHeld held) {
    switch (held) {
        case RecordsHeld::Reset:
            return "reset";
        case RecordsHeld::ResetKeepingGhostWords:
            return "reset+ghost";
        case RecordsHeld::Records:
            return "holds records";
        case RecordsHeld::NoFullBlock:
            break;
    }
    return "no full block";
}
