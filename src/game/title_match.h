#pragma once

#include "app/app_state.h"

// The game is recognised by the first nine characters of a window title, compared
// exactly and case-sensitively; a shorter title never matches.
constexpr char GameTitlePrefix[] = "GeneRally";

bool titleNamesGame(const Text& title);
