// Arbitrary bytes as a settings file. The reader must never crash, and a value it
// gives is always one line, without the blanks around it.

#include <cstdint>
#include <string>

#include "app/settings_file.h"

namespace {

void check(bool rule) {
    if (!rule) __builtin_trap();
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (const char* key : {"GeneRally", "track", "TRACK", ""}) {
        const auto value = findSettingsValue(bytes, key);
        if (!value) continue;
        check(value->find('\r') == std::string::npos && value->find('\n') == std::string::npos);
        const bool utf8 = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
        if (!utf8 && !value->empty()) check(!isBlank(value->front()) && !isBlank(value->back()));
    }
    // What is written reads back the same, for values without line ends or edge blanks.
    const std::string game = bytes.substr(0, bytes.find_first_of("\r\n"));
    if (!game.empty() && !isBlank(game.front()) && !isBlank(game.back()) &&
        game.compare(0, 3, "\xEF\xBB\xBF") != 0) {
        const std::string file = formatSettings(game, "x");
        check(findSettingsValue(file, "GeneRally") == game);
    }
    return 0;
}
