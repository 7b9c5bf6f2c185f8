#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velquor {

// A key that types a character, with the modifier keys to hold while it is pressed, as evdev
// codes in the order to press them.
struct KeyStroke {
    std::uint32_t key = 0;
    std::vector<std::uint32_t> modifiers;

    bool operator==(const KeyStroke&) const = default;
};

// Which key of an XKB keymap (the one a compositor gives its virtual keyboard) types a
// character: a compositor that takes key codes, not characters, types only what its layout
// holds, so what this finds no key for is what cannot be typed.
class KeymapTyping {
public:
    // Null when the text is no keymap that xkbcommon can read.
    static std::unique_ptr<KeymapTyping> FromText(std::string_view text);
    ~KeymapTyping();
    KeymapTyping(const KeymapTyping&) = delete;
    KeymapTyping& operator=(const KeymapTyping&) = delete;

    // The keyboard's active layout and locked modifiers (Caps Lock, Num Lock), as the compositor
    // reports them: they decide what each key types.
    void SetState(std::uint32_t layout, std::uint32_t lockedModifiers);
    // The key for `c` in the active layout, alone or with Shift, AltGr or both; "\n" is the
    // Return key. None when the layout has no such key.
    std::optional<KeyStroke> StrokeFor(char32_t c);

private:
    friend class KeymapModifiers;
    struct Keymap;
    explicit KeymapTyping(std::unique_ptr<Keymap> keymap);
    void Index();

    std::unique_ptr<Keymap> keymap_;
    std::uint32_t layout_ = 0;
    std::uint32_t locked_ = 0;
    bool indexed_ = false;
    std::unordered_map<char32_t, KeyStroke> strokes_;
};

// A US layout's keymap (evdev rules, pc105) as text, for a keyboard whose layout nobody tells;
// empty when xkbcommon cannot build one (its layout data missing).
std::string UsKeymapText();

// The modifier state of a keymap, kept from the keys pressed on it: a virtual keyboard's keys
// do not change the compositor's modifiers, so its client tells them.
class KeymapModifiers {
public:
    struct Mask {
        std::uint32_t depressed = 0;
        std::uint32_t latched = 0;
        std::uint32_t locked = 0;
        std::uint32_t group = 0;

        bool operator==(const Mask&) const = default;
    };

    // Null when the text is no keymap that xkbcommon can read.
    static std::unique_ptr<KeymapModifiers> FromText(std::string_view text);
    ~KeymapModifiers();
    KeymapModifiers(const KeymapModifiers&) = delete;
    KeymapModifiers& operator=(const KeymapModifiers&) = delete;

    // The evdev key went down or up: true when that changed the modifiers.
    bool Update(std::uint32_t key, bool down);
    Mask Current() const;

private:
    struct State;
    explicit KeymapModifiers(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// How many characters a keymap of TypingKeymapText holds: XKB codes 9 to 255, since X clients
// (through Xwayland) see no key above 255.
constexpr std::size_t kTypingKeymapKeys = 247;

// A keymap of its own for typing `characters` (distinct, at most kTypingKeymapKeys) whatever the
// user's layout holds: character i alone on the only level of evdev key i + 1, so that no
// modifier takes part; "\n" is Return and "\t" Tab. Complete in itself: it includes nothing.
std::string TypingKeymapText(std::u32string_view characters);

}  // namespace velquor
