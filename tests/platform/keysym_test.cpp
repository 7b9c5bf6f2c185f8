/*
 * Checks the mapping from a character to its X11 keysym with one table and one loop over it.
 * Newline, tab and the printable Latin-1 characters must give X11's named keysyms, and the
 * remaining rows 0x01000000 plus the code point, so that U+20AC becomes 0x010020AC.
 */
#include "platform/linux/keysym.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace velquor {
namespace {

struct KeysymCase {
    char32_t character;
    std::uint32_t keysym;
};

TEST(KeysymOfCharacter, LatinOneAsItselfTheRestAsUnicodeKeysyms) {
    const KeysymCase cases[] = {
        {U'\n', XK_Return},
        {U'\t', XK_Tab},
        {U' ', XK_space},
        {U'a', XK_a},
        {U'~', XK_asciitilde},
        {U'\u00A0', XK_nobreakspace},
        {U'\u00F1', XK_ntilde},
        {U'\u00FF', XK_ydiaeresis},
        // Control characters and DEL have no Latin-1 keysym of their own.
        {U'\u007F', 0x0100007F},
        {U'\u0085', 0x01000085},
        {U'\u0001', 0x01000001},
        {U'\u20AC', 0x010020AC},
        {U'\u65E5', 0x010065E5},
        {U'\U0001F642', 0x0101F642},
    };
    for (const KeysymCase& c : cases) {
        EXPECT_EQ(KeysymOfCharacter(c.character), c.keysym)
            << "U+" << std::hex << static_cast<std::uint32_t>(c.character);
    }
}

}  // namespace
}  // namespace velquor
