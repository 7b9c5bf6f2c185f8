#pragma once

#include <cstdint>

namespace velquor {

// The X keysym that types a character: Latin-1's own where it has one, else the Unicode keysym,
// which clients turn back into the character; "\n" is Return and "\t" is Tab. Both the X11
// backend and the portal (which takes X keysyms too) type text by it.
std::uint32_t KeysymOfCharacter(char32_t c);

}  // namespace velquor
