#include "platform/linux/keysym.h"

namespace velquor {

std::uint32_t KeysymOfCharacter(char32_t c) {
    // XK_Return and XK_Tab, written out: the portal's side has no Xlib headers.
    constexpr std::uint32_t kReturn = 0xFF0D;
    constexpr std::uint32_t kTab = 0xFF09;
    if (c == U'\n') {
        return kReturn;
    }
    if (c == U'\t') {
        return kTab;
    }
    if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) {
        return static_cast<std::uint32_t>(c);
    }
    return 0x01000000U | static_cast<std::uint32_t>(c);
}

}  // namespace velquor
