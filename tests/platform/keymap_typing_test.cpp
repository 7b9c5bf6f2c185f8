/*
 * Tests keymap text in three uses: KeymapTyping finds the key and the modifiers to hold for a
 * character, KeymapModifiers follows the modifier state as keys go down and up, and
 * TypingKeymapText builds a keymap for a given string, which is then read back through
 * KeymapTyping. The first two work on the one fixture keymap below. Expected keys are evdev codes,
 * which are the keymap's XKB codes less 8: <AC01> = 38 is KEY_A, 30.
 */
#include "platform/linux/keymap_typing.h"

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <string>

namespace velquor {
namespace {

// A small keymap as a compositor hands one over: an English and a German-like layout (y and z
// swapped, "ö", and "€" on AltGr+E), Caps Lock, AltGr as ISO_Level3_Shift on the right Alt
// key, Return beside the keypad's Enter, and a keypad "1" that types only with Num Lock.
constexpr const char* kKeymap = R"(xkb_keymap {
xkb_keycodes "fixture" {
    minimum = 8;
    maximum = 255;
    <ESC>  = 9;  <AE01> = 10; <TAB>  = 23; <AD03> = 26; <AD06> = 29; <RTRN> = 36;
    <AC01> = 38; <AC10> = 47; <LFSH> = 50; <AB01> = 52; <RTSH> = 62; <SPCE> = 65;
    <CAPS> = 66; <NMLK> = 77; <KP1>  = 87; <KPEN> = 104; <RALT> = 108;
};
xkb_types "fixture" {
    virtual_modifiers NumLock,LevelThree;
    type "ONE_LEVEL" { modifiers = none; level_name[Level1] = "Any"; };
    type "TWO_LEVEL" {
        modifiers = Shift; map[Shift] = Level2;
        level_name[Level1] = "Base"; level_name[Level2] = "Shift";
    };
    type "ALPHABETIC" {
        modifiers = Shift+Lock; map[Shift] = Level2; map[Lock] = Level2;
        level_name[Level1] = "Base"; level_name[Level2] = "Caps";
    };
    type "FOUR_LEVEL_ALPHABETIC" {
        modifiers = Shift+Lock+LevelThree;
        map[Shift] = Level2; map[Lock] = Level2;
        map[LevelThree] = Level3; map[Shift+LevelThree] = Level4;
        map[Lock+LevelThree] = Level4; map[Shift+Lock+LevelThree] = Level3;
        level_name[Level1] = "Base"; level_name[Level2] = "Shift";
        level_name[Level3] = "AltGr"; level_name[Level4] = "Shift AltGr";
    };
    type "KEYPAD" {
        modifiers = Shift+NumLock; map[Shift] = Level2; map[NumLock] = Level2;
        map[Shift+NumLock] = Level1;
        level_name[Level1] = "Base"; level_name[Level2] = "Number";
    };
};
xkb_compatibility "fixture" {
    virtual_modifiers NumLock,LevelThree;
    interpret Shift_L { action = SetMods(modifiers = Shift); };
    interpret Shift_R { action = SetMods(modifiers = Shift); };
    interpret Caps_Lock { action = LockMods(modifiers = Lock); };
    interpret Num_Lock { virtualModifier = NumLock; action = LockMods(modifiers = NumLock); };
    interpret ISO_Level3_Shift {
        virtualModifier = LevelThree; useModMapMods = level1;
        action = SetMods(modifiers = LevelThree);
    };
};
xkb_symbols "fixture" {
    name[Group1] = "English"; name[Group2] = "German";
    key <ESC>  { [ Escape ], [ Escape ] };
    key <AE01> { type = "TWO_LEVEL", [ 1, exclam ], [ 1, exclam ] };
    key <TAB>  { [ Tab ], [ Tab ] };
    key <AD03> { type[Group1] = "ALPHABETIC", type[Group2] = "FOUR_LEVEL_ALPHABETIC",
                 symbols[Group1] = [ e, E ], symbols[Group2] = [ e, E, EuroSign, EuroSign ] };
    key <AD06> { type = "ALPHABETIC", [ y, Y ], [ z, Z ] };
    key <RTRN> { [ Return ], [ Return ] };
    key <AC01> { type = "ALPHABETIC", [ a, A ], [ a, A ] };
    key <AC10> { type[Group1] = "TWO_LEVEL", type[Group2] = "ALPHABETIC",
                 symbols[Group1] = [ semicolon, colon ],
                 symbols[Group2] = [ odiaeresis, Odiaeresis ] };
    key <LFSH> { [ Shift_L ], [ Shift_L ] };
    key <AB01> { type = "ALPHABETIC", [ z, Z ], [ y, Y ] };
    key <RTSH> { [ Shift_R ], [ Shift_R ] };
    key <SPCE> { [ space ], [ space ] };
    key <CAPS> { [ Caps_Lock ], [ Caps_Lock ] };
    key <NMLK> { [ Num_Lock ], [ Num_Lock ] };
    key <KP1>  { type = "KEYPAD", [ KP_End, KP_1 ], [ KP_End, KP_1 ] };
    key <KPEN> { [ KP_Enter ], [ KP_Enter ] };
    key <RALT> { [ ISO_Level3_Shift ], [ ISO_Level3_Shift ] };
    modifier_map Shift { <LFSH>, <RTSH> };
    modifier_map Lock { <CAPS> };
    modifier_map Mod2 { <NMLK> };
    modifier_map Mod5 { <RALT> };
};
};
)";

// xkbcommon's masks of the real modifiers.
constexpr std::uint32_t kLock = 1U << 1;
// The real modifiers count up from Shift at bit 0 through Lock, Control and Mod1, which puts Mod2
// at bit 4. The fixture's modifier_map binds Num Lock to it, so this bit among the locked ones
// means Num Lock is on.
constexpr std::uint32_t kMod2 = 1U << 4;

// Returns null after recording the failure, so a caller must still check the pointer before using
// it. ADD_FAILURE is used because gtest's ASSERT macros return without a value and so do not
// compile in a function that returns one.
std::unique_ptr<KeymapTyping> Fixture() {
    auto typing = KeymapTyping::FromText(kKeymap);
    if (!typing) {
        ADD_FAILURE() << "the fixture keymap did not compile";
    }
    return typing;
}

// One object serves all the cases, with layout and locks set anew before each lookup. Traced for
// the euro sign in layout 1: EuroSign is on <AD03>, XKB code 26, so evdev 18, KEY_E. It stands at
// levels 3 and 4; level 3 needs only LevelThree, level 4 Shift as well, and the case expects the
// smaller set, the right Alt key alone.
TEST(KeymapTyping, FindsEachCharactersKeyAndTheModifiersToHold) {
    struct Case {
        std::uint32_t layout;
        // A mask of locked real modifiers, which changes what must be held. With Lock on,
        // ALPHABETIC gives level 2 unaided, and Shift+Lock, having no map entry, falls back to
        // level 1: hence Shift for the small letter. TWO_LEVEL does not list Lock, so the
        // exclamation mark needs Shift either way.
        std::uint32_t locked;
        char32_t c;
        // KEY_RESERVED: the layout has no key for it.
        std::uint32_t key;
        std::vector<std::uint32_t> modifiers;
    };
    const std::vector<std::uint32_t> none;
    // Both Shift keys of the fixture set the same modifier; the cases pin the left one as the key
    // to hold.
    const std::vector<std::uint32_t> shift{KEY_LEFTSHIFT};
    const std::vector<std::uint32_t> altGr{KEY_RIGHTALT};
    const Case cases[] = {
        {0, 0, U'a', KEY_A, none},
        {0, 0, U'A', KEY_A, shift},
        {0, 0, U'1', KEY_1, none},
        {0, 0, U'!', KEY_1, shift},
        {0, 0, U';', KEY_SEMICOLON, none},
        {0, 0, U':', KEY_SEMICOLON, shift},
        {0, 0, U' ', KEY_SPACE, none},
        {0, 0, U'\t', KEY_TAB, none},
        // Return, not the keypad's Enter, which types the same.
        {0, 0, U'\n', KEY_ENTER, none},
        {0, 0, U'y', KEY_Y, none},
        {0, 0, U'z', KEY_Z, none},
        // What the first layout lacks.
        {0, 0, U'é', KEY_RESERVED, none},
        {0, 0, U'€', KEY_RESERVED, none},
        {0, 0, U'ö', KEY_RESERVED, none},
        {0, 0, U'日', KEY_RESERVED, none},
        // The second layout, active: its own keys.
        {1, 0, U'y', KEY_Z, none},
        {1, 0, U'z', KEY_Y, none},
        {1, 0, U'ö', KEY_SEMICOLON, none},
        {1, 0, U'Ö', KEY_SEMICOLON, shift},
        {1, 0, U'€', KEY_E, altGr},
        {1, 0, U';', KEY_RESERVED, none},
        // Caps Lock on: Shift gives the small letter, and a capital needs none.
        {0, kLock, U'a', KEY_A, shift},
        {0, kLock, U'A', KEY_A, none},
        {0, kLock, U'!', KEY_1, shift},
        // Num Lock on: the main row's digit still comes first.
        {0, kMod2, U'1', KEY_1, none},
        // A layout the keymap does not have counts as the first.
        {7, 0, U'z', KEY_Z, none},
    };
    auto typing = Fixture();
    ASSERT_TRUE(typing);
    for (const Case& c : cases) {
        typing->SetState(c.layout, c.locked);
        const auto stroke = typing->StrokeFor(c.c);
        const std::string name = "U+" + std::to_string(static_cast<std::uint32_t>(c.c)) +
                                 " in layout " + std::to_string(c.layout) + ", locked " +
                                 std::to_string(c.locked);
        // KEY_RESERVED is 0, which no real key uses, so it can mark the characters that must yield
        // no stroke.
        if (c.key == KEY_RESERVED) {
            // The streamed text is evaluated only when the expectation fails, which is when stroke
            // holds a value, so the dereference never meets an empty one.
            EXPECT_FALSE(stroke) << name << " typed by key " << stroke->key;
        } else if (!stroke) {
            ADD_FAILURE() << name << ": no key";
        } else {
            EXPECT_EQ(*stroke, (KeyStroke{c.key, c.modifiers})) << name << ": key " << stroke->key;
        }
    }
}

TEST(KeymapTyping, TakesTheKeymapWithTheNulThatEndsItsFile) {
    // Appending the char puts the NUL inside the string's size; appending it as a string literal
    // would add nothing, since that stops at the first NUL.
    const std::string withNul = std::string(kKeymap) + '\0';
    auto typing = KeymapTyping::FromText(withNul);
    ASSERT_TRUE(typing);
    EXPECT_EQ(typing->StrokeFor(U'a'), (KeyStroke{KEY_A, {}}));
}

TEST(KeymapTyping, RefusesWhatIsNoKeymap) {
    EXPECT_FALSE(KeymapTyping::FromText(""));
    // Opens as a keymap does but is never completed, so recognising the first word is not enough
    // to accept it.
    EXPECT_FALSE(KeymapTyping::FromText("xkb_keymap { nonsense"));
    EXPECT_FALSE(KeymapTyping::FromText("not a keymap at all"));
}

// The steps build on one another: each expected mask includes what earlier steps left held or
// locked, so their order matters. Shift and then AltGr give 1 | 128 = 129 in the first field, and
// letting go of Shift leaves 128.
TEST(KeymapModifiers, FollowTheModifierKeysPressedAndLetGo) {
    auto modifiers = KeymapModifiers::FromText(kKeymap);
    ASSERT_TRUE(modifiers);
    using Mask = KeymapModifiers::Mask;
    constexpr std::uint32_t kShift = 1U << 0;
    // The fixture's modifier_map puts the right Alt key on Mod5, so LevelThree shows up as this
    // real bit.
    constexpr std::uint32_t kMod5 = 1U << 7;
    struct Step {
        std::uint32_t key;
        bool down;
        // What Update must return: false for a key like A, which leaves the mask as it was, true
        // when any part of the mask moves.
        bool changed;
        Mask after;
    };
    // In the Caps Lock steps the first field follows the key itself and the third the lock. The
    // second press leaves the lock set, and only its release clears both.
    const Step steps[] = {
        {KEY_A, true, false, {}},
        {KEY_A, false, false, {}},
        {KEY_LEFTSHIFT, true, true, {kShift, 0, 0, 0}},
        {KEY_RIGHTALT, true, true, {kShift | kMod5, 0, 0, 0}},
        {KEY_LEFTSHIFT, false, true, {kMod5, 0, 0, 0}},
        {KEY_RIGHTALT, false, true, {}},
        // Caps Lock stays locked after its key is let go, until pressed again.
        {KEY_CAPSLOCK, true, true, {kLock, 0, kLock, 0}},
        {KEY_CAPSLOCK, false, true, {0, 0, kLock, 0}},
        {KEY_CAPSLOCK, true, true, {kLock, 0, kLock, 0}},
        {KEY_CAPSLOCK, false, true, {}},
    };
    for (const Step& step : steps) {
        // Update is called once a step and before Current, since the call itself advances the
        // state.
        EXPECT_EQ(modifiers->Update(step.key, step.down), step.changed)
            << step.key << (step.down ? " down" : " up");
        EXPECT_EQ(modifiers->Current(), step.after) << step.key << (step.down ? " down" : " up");
    }
    EXPECT_FALSE(KeymapModifiers::FromText("not a keymap"));
}

// Keys are given out in the order of the text, from evdev code 1: the "B" at index 4 is expected
// on key 5, with no modifier. No SetState call comes first, so this holds in the state a new
// object starts with.
TEST(TypingKeymap, PutsEachCharacterAloneOnAKeyOfItsOwn) {
    // Latin, Latin-1, a keysym of its own (EuroSign), one that only a Unicode keysym names, a
    // capital (no Shift needed), and the two controls that are keys.
    const std::u32string text = U"aé€日B \n\t";
    const auto typing = KeymapTyping::FromText(TypingKeymapText(text));
    ASSERT_TRUE(typing) << TypingKeymapText(text);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto stroke = typing->StrokeFor(text[i]);
        ASSERT_TRUE(stroke) << "character " << i;
        EXPECT_EQ(*stroke, (KeyStroke{static_cast<std::uint32_t>(i + 1), {}})) << "character " << i;
    }
    // A character that was not in the text has no key, so the lookup finds nothing beyond what was
    // asked for.
    EXPECT_FALSE(typing->StrokeFor(U'x'));
}

TEST(TypingKeymap, HoldsAsManyCharactersAsXClientsSeeKeys) {
    std::u32string text;
    // Consecutive code points are all different, so none can share a key and the text fills the
    // keymap exactly.
    for (char32_t c = 0x4E00; text.size() < kTypingKeymapKeys; ++c) {
        text.push_back(c);
    }
    const auto typing = KeymapTyping::FromText(TypingKeymapText(text));
    ASSERT_TRUE(typing);
    // The last character has the highest key. Codes count from 1, so key 247, which is XKB code
    // 255, belongs to the 247th character, U+4EF6.
    const auto last = typing->StrokeFor(text.back());
    ASSERT_TRUE(last);
    // XKB code 255, the last that Xwayland passes on.
    EXPECT_EQ(last->key + 8, 255U);
}

}  // namespace
}  // namespace velquor
