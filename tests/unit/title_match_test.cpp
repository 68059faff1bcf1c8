#include "game/title_match.h"

#include <gtest/gtest.h>

namespace {

struct TitleCase {
    const char* title;
    bool namesGame;
};

const TitleCase titleCases[] = {
    {"GeneRally", true},   {"GeneRally 1.2", true},
    {"GeneRallyX", true},  {"generally", false},
    {"GENERALLY", false},  {"GeneRall", false},
    {" GeneRally", false}, {"Gene Rally", false},
    {"", false},           {"Tarvik Track-Reset   F5=Reset in GR", false},
    {"GeneRallz", false},
};

TEST(TitleNamesGame, ComparesTheFirstNineCharactersExactly) {
    for (const TitleCase& c : titleCases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(titleNamesGame(c.title), c.namesGame);
    }
}

}  // namespace
