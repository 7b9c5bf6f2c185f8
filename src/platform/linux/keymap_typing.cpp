/*
 * Works with XKB keymaps through xkbcommon in both directions: finding the key for a character,
 * and writing a keymap in which given characters have keys. Parsed text ends up in a Keymap, which
 * the stroke lookup and the modifier tracking each own separately. The lookup builds a table from
 * character to keys on first use and drops it when the layout or the locked modifiers change.
 * Codes are evdev ones at the public methods and XKB ones inside, so the offset of 8 is applied at
 * that border. Nothing here locks, so calls on one object must not overlap.
 */
#include "platform/linux/keymap_typing.h"

#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace velquor {
namespace {

// XKB key codes are evdev codes plus 8, for X11's sake.
constexpr std::uint32_t kEvdevOffset = 8;

// The three deleters each drop the one reference that the matching xkbcommon constructor returned.
struct ContextFree {
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct KeymapFree {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
struct StateFree {
    void operator()(xkb_state* state) const { xkb_state_unref(state); }
};

}  // namespace

struct KeymapTyping::Keymap {
    std::unique_ptr<xkb_context, ContextFree> context;
    std::unique_ptr<xkb_keymap, KeymapFree> keymap;

    // Null when the text is no keymap.
    static std::unique_ptr<Keymap> FromText(std::string_view text) {
        // Handed over as a file that may end in a NUL, which the parser does not want.
        while (!text.empty() && text.back() == '\0') {
            text.remove_suffix(1);
        }
        auto keymap = std::make_unique<Keymap>();
        // No include paths and no environment: everything the keymap needs is in its text.
        keymap->context.reset(xkb_context_new(static_cast<xkb_context_flags>(
            XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES)));
        if (!keymap->context) {
            return nullptr;
        }
        // Text that does not parse is reported by the null result alone, without xkbcommon's
        // messages on stderr.
        xkb_context_set_log_level(keymap->context.get(), XKB_LOG_LEVEL_CRITICAL);
        // The length is passed along, so the view needs no terminating NUL.
        keymap->keymap.reset(xkb_keymap_new_from_buffer(keymap->context.get(), text.data(),
                                                        text.size(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                        XKB_KEYMAP_COMPILE_NO_FLAGS));
        return keymap->keymap ? std::move(keymap) : nullptr;
    }
};

std::unique_ptr<KeymapTyping> KeymapTyping::FromText(std::string_view text) {
    auto keymap = Keymap::FromText(text);
    if (!keymap) {
        return nullptr;
    }
    return std::unique_ptr<KeymapTyping>(new KeymapTyping(std::move(keymap)));
}

KeymapTyping::KeymapTyping(std::unique_ptr<Keymap> keymap) : keymap_(std::move(keymap)) {}

// Defined here, where Keymap is a complete type, as its unique_ptr needs for deleting it.
KeymapTyping::~KeymapTyping() = default;

// Only marks the table as stale; the next StrokeFor rebuilds it, so a repeated report of the same
// state costs nothing.
void KeymapTyping::SetState(std::uint32_t layout, std::uint32_t lockedModifiers) {
    if (layout != layout_ || lockedModifiers != locked_) {
        layout_ = layout;
        locked_ = lockedModifiers;
        indexed_ = false;
    }
}

std::optional<KeyStroke> KeymapTyping::StrokeFor(char32_t c) {
    if (!indexed_) {
        Index();
    }
    // What the Return key types.
    const auto found = strokes_.find(c == U'\n' ? U'\r' : c);
    if (found == strokes_.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Simulates each combination of held modifiers on the keymap and notes what every key then types.
// On a US layout with nothing locked, "A" is first met with Shift held at XKB key 38, and is
// stored as evdev key 30 with modifier 42.
void KeymapTyping::Index() {
    xkb_keymap* keymap = keymap_->keymap.get();
    strokes_.clear();
    indexed_ = true;
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts(keymap);
    // A layout index past the end falls back to the first: with two layouts, index 2 becomes 0.
    const xkb_layout_index_t layout = layout_ < layouts ? layout_ : 0;
    const xkb_keycode_t first = xkb_keymap_min_keycode(keymap);
    const xkb_keycode_t last = xkb_keymap_max_keycode(keymap);

    // The key that a modifier's own keysym sits on at the first level, the lowest such (the
    // left one of two).
    const auto keyOf = [&](std::initializer_list<xkb_keysym_t> wanted) -> xkb_keycode_t {
        // The wanted keysyms are tried in turn over the whole keymap, so Shift_R counts only where
        // no key has Shift_L.
        for (const xkb_keysym_t sym : wanted) {
            for (xkb_keycode_t key = first; key <= last; ++key) {
                const xkb_keysym_t* syms = nullptr;
                const int count = xkb_keymap_key_get_syms_by_level(keymap, key, layout, 0, &syms);
                for (int i = 0; i < count; ++i) {
                    if (syms[i] == sym) {
                        return key;
                    }
                }
            }
        }
        return XKB_KEYCODE_INVALID;
    };
    const xkb_keycode_t shift = keyOf({XKB_KEY_Shift_L, XKB_KEY_Shift_R});
    const xkb_keycode_t levelThree = keyOf({XKB_KEY_ISO_Level3_Shift});

    // The fewest modifiers first, and within that the lowest key: the main row's digits before
    // the keypad's, Return before the keypad's Enter.
    const std::vector<std::vector<xkb_keycode_t>> holds = {
        {}, {shift}, {levelThree}, {shift, levelThree}};
    for (const auto& hold : holds) {
        bool usable = true;
        // In a layout without a level three key, only the bare keys and Shift are tried.
        for (const xkb_keycode_t key : hold) {
            usable = usable && key != XKB_KEYCODE_INVALID;
        }
        if (!usable) {
            continue;
        }
        // A fresh state for each combination keeps the keys held in the last one from carrying
        // over.
        std::unique_ptr<xkb_state, StateFree> state(xkb_state_new(keymap));
        if (!state) {
            continue;
        }
        // Must come before the key presses: it sets the depressed modifiers to none and would wipe
        // them. With Caps Lock in the locked mask, a US letter key alone gives the capital, and
        // the small letter is found under Shift.
        xkb_state_update_mask(state.get(), 0, 0, locked_, 0, 0, layout);
        std::vector<std::uint32_t> modifiers;
        for (const xkb_keycode_t key : hold) {
            xkb_state_update_key(state.get(), key, XKB_KEY_DOWN);
            modifiers.push_back(key - kEvdevOffset);
        }
        for (xkb_keycode_t key = first; key <= last; ++key) {
            // Codes below 8 have no evdev counterpart and would wrap around in the subtraction.
            if (key < kEvdevOffset || key == shift || key == levelThree) {
                continue;
            }
            const char32_t typed = xkb_state_key_get_utf32(state.get(), key);
            if (typed != 0) {
                // try_emplace keeps the first stroke found for a character, which is why the order
                // of both loops matters.
                strokes_.try_emplace(typed, KeyStroke{key - kEvdevOffset, modifiers});
            }
        }
    }
}

// Gives each character the next key: "a\n" yields <K9> = 9 with the symbol a and <K10> = 10 with
// Return. The length is not checked here; 247 characters end exactly at code 255, the declared
// maximum.
std::string TypingKeymapText(std::u32string_view characters) {
    std::string keycodes;
    std::string symbols;
    std::uint32_t code = kEvdevOffset + 1;
    for (const char32_t c : characters) {
        xkb_keysym_t sym = XKB_KEY_NoSymbol;
        // Left to xkb_utf32_to_keysym, a newline would become Linefeed and not Return.
        if (c == U'\n') {
            sym = XKB_KEY_Return;
        } else if (c == U'\t') {
            sym = XKB_KEY_Tab;
        } else {
            sym = xkb_utf32_to_keysym(static_cast<std::uint32_t>(c));
        }
        // A character without a keysym still takes up its key, as NoSymbol, so that those after it
        // keep their positions.
        char name[64] = "NoSymbol";
        if (sym != XKB_KEY_NoSymbol) {
            xkb_keysym_get_name(sym, name, sizeof name);
        }
        const std::string key = "<K" + std::to_string(code) + ">";
        keycodes += "    " + key + " = " + std::to_string(code) + ";\n";
        symbols += "    key " + key + " { [ " + name + " ] };\n";
        ++code;
    }
    // A key with one symbol and no type of its own gets ONE_LEVEL, so that is the only type the
    // keymap has to declare.
    return "xkb_keymap {\n"
           "xkb_keycodes \"velquor\" {\n    minimum = 8;\n    maximum = 255;\n" +
           keycodes +
           "};\n"
           "xkb_types \"velquor\" {\n"
           "    type \"ONE_LEVEL\" { modifiers = none; level_name[Level1] = \"Any\"; };\n"
           "};\n"
           "xkb_compatibility \"velquor\" {\n};\n"
           "xkb_symbols \"velquor\" {\n" +
           symbols + "};\n};\n";
}

std::string UsKeymapText() {
    // Unlike in FromText, the default include paths stay on, since the names below are resolved
    // from the installed layout data. The environment is still ignored, so XKB_DEFAULT_ variables
    // cannot change the result.
    std::unique_ptr<xkb_context, ContextFree> context(
        xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    if (!context) {
        return {};
    }
    xkb_context_set_log_level(context.get(), XKB_LOG_LEVEL_CRITICAL);
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    std::unique_ptr<xkb_keymap, KeymapFree> keymap(
        xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) {
        return {};
    }
    // The returned string is malloc'd and belongs to the caller, hence the copy and the free,
    // which accepts null too.
    char* text = xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1);
    std::string copy = text != nullptr ? text : "";
    std::free(text);
    return copy;
}

struct KeymapModifiers::State {
    std::unique_ptr<KeymapTyping::Keymap> keymap;
    std::unique_ptr<xkb_state, StateFree> state;
};

std::unique_ptr<KeymapModifiers> KeymapModifiers::FromText(std::string_view text) {
    auto state = std::make_unique<State>();
    state->keymap = KeymapTyping::Keymap::FromText(text);
    if (!state->keymap) {
        return nullptr;
    }
    state->state.reset(xkb_state_new(state->keymap->keymap.get()));
    if (!state->state) {
        return nullptr;
    }
    return std::unique_ptr<KeymapModifiers>(new KeymapModifiers(std::move(state)));
}

KeymapModifiers::KeymapModifiers(std::unique_ptr<State> state) : state_(std::move(state)) {}

KeymapModifiers::~KeymapModifiers() = default;

// The returned mask covers every component of the state, so a change of layout or of a lock light
// also gives true. Each press needs its release, or the modifier stays depressed.
bool KeymapModifiers::Update(std::uint32_t key, bool down) {
    return xkb_state_update_key(state_->state.get(), key + kEvdevOffset,
                                down ? XKB_KEY_DOWN : XKB_KEY_UP) != 0;
}

KeymapModifiers::Mask KeymapModifiers::Current() const {
    xkb_state* state = state_->state.get();
    // The order follows Mask's fields. The first three are kept apart, while the group is the
    // effective layout, already combined from its own depressed, latched and locked parts.
    return {xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED),
            xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED),
            xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED),
            xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE)};
}

}  // namespace velquor
