#include "game/title_match.h"

#include <cstring>

bool titleNamesGame(const Text& title) {
    const std::size_t prefixLength = std::strlen(GameTitlePrefix);
    return title.size() >= prefixLength && title.compare(0, prefixLength, GameTitlePrefix) == 0;
}
