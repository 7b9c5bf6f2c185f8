/*
 * Turns the key names, modifier lists and text of input requests into values that can be pressed
 * or typed. One constant table serves both name lookups: NamedKeyOf passes over its modifier rows
 * and ModifiersOf takes only those, so a name accepted by one is refused by the other. TextToType
 * stands apart and filters code points. Nothing here keeps state between calls, so their order
 * does not matter.
 */
#include "api/typing.h"

#include <algorithm>
#include <array>
#include <utility>

#include "common/text.h"

namespace velquor {

namespace {

// The size must equal the number of rows: a larger one still compiles and adds entries with an
// empty name.
constexpr std::array<std::pair<std::string_view, NamedKey>, 38> kKeyNames{{
    {"Enter", NamedKey::Enter},
    {"Backspace", NamedKey::Backspace},
    {"Tab", NamedKey::Tab},
    {"Escape", NamedKey::Escape},
    {"Delete", NamedKey::Delete},
    {"Insert", NamedKey::Insert},
    {"Home", NamedKey::Home},
    {"End", NamedKey::End},
    {"PageUp", NamedKey::PageUp},
    {"PageDown", NamedKey::PageDown},
    {"Left", NamedKey::Left},
    {"Right", NamedKey::Right},
    {"Up", NamedKey::Up},
    {"Down", NamedKey::Down},
    {"F1", NamedKey::F1},
    {"F2", NamedKey::F2},
    {"F3", NamedKey::F3},
    {"F4", NamedKey::F4},
    {"F5", NamedKey::F5},
    {"F6", NamedKey::F6},
    {"F7", NamedKey::F7},
    {"F8", NamedKey::F8},
    {"F9", NamedKey::F9},
    {"F10", NamedKey::F10},
    {"F11", NamedKey::F11},
    {"F12", NamedKey::F12},
    {"Space", NamedKey::Space},
    {"Menu", NamedKey::Menu},
    {"VolumeUp", NamedKey::VolumeUp},
    {"VolumeDown", NamedKey::VolumeDown},
    {"Mute", NamedKey::Mute},
    {"PlayPause", NamedKey::PlayPause},
    {"Next", NamedKey::Next},
    {"Prev", NamedKey::Prev},
    {"ctrl", NamedKey::Ctrl},
    {"shift", NamedKey::Shift},
    {"alt", NamedKey::Alt},
    {"super", NamedKey::Super},
}};

std::string_view TrimBlanks(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t");
    // Empty or all-blank text has no start; passing npos on to substr would throw.
    if (begin == std::string_view::npos) {
        return {};
    }
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// A modifier added to the table must be added here too, or NamedKeyOf would accept it as a key of
// its own.
bool IsModifier(NamedKey key) {
    return key == NamedKey::Ctrl || key == NamedKey::Shift || key == NamedKey::Alt ||
           key == NamedKey::Super;
}

}  // namespace

std::optional<NamedKey> NamedKeyOf(std::string_view name) {
    for (const auto& [text, key] : kKeyNames) {
        // Modifiers are pressed through "mods" only: alone they would do nothing useful.
        if (!IsModifier(key) && EqualsIgnoreAsciiCase(name, text)) {
            return key;
        }
    }
    return std::nullopt;
}

std::vector<NamedKey> ModifiersOf(std::string_view list) {
    std::vector<NamedKey> mods;
    while (!list.empty()) {
        const auto comma = list.find(',');
        const std::string_view name = TrimBlanks(list.substr(0, comma));
        // Each pass drops at least one character, so the loop ends. "ctrl,,Shift" gives "ctrl", ""
        // and "Shift"; the empty name matches no row.
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        for (const auto& [text, key] : kKeyNames) {
            if (IsModifier(key) && EqualsIgnoreAsciiCase(name, text) &&
                std::find(mods.begin(), mods.end(), key) == mods.end()) {
                mods.push_back(key);
            }
        }
    }
    return mods;
}

std::u32string TextToType(std::string_view decodedValue) {
    // An "é" sent as the bytes C3 A9 was decoded as two characters; going back to the bytes makes
    // it one code point again.
    const std::u32string text = CodePointsOfUtf8(Latin1BytesOf(decodedValue));
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c == U'\r') {
            out += U'\n';
            // Skips the second half of a pair: "\r\n" gives one break, "\r\r\n" two.
            if (i + 1 < text.size() && text[i + 1] == U'\n') {
                ++i;
            }
        } else if (c == U'\n' || c == U'\t') {
            // Tested before the control range below, which would otherwise swallow both.
            out += c;
        } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
            // Control characters would press keys the user never saw.
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace velquor
