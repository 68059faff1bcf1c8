#pragma once

#include "app/app_state.h"

// Raises A-Z and the Latin-1 capitals 0xC0-0xDE by 0x20; every other byte is kept.
Text lowerCase(const Text& text);

// A-Z lowered, every other byte kept: how settings keys, and file names on Windows, are
// matched.
char asciiLower(char c);

// Whether the texts are equal when A-Z are taken as a-z.
bool sameIgnoringAsciiCase(const Text& a, const Text& b);
