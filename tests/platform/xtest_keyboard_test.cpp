#include "xtest_fixture.h"

namespace velquor {
namespace {

TEST_F(XTestInputTest, NamedKeysArriveAsTheirKeysyms) {
    const struct {
        NamedKey key;
        const char* keysym;
    } cases[] = {
        {NamedKey::Enter, "Return"},
        {NamedKey::Backspace, "BackSpace"},
        {NamedKey::Tab, "Tab"},
        {NamedKey::Escape, "Escape"},
        {NamedKey::Delete, "Delete"},
        {NamedKey::Insert, "Insert"},
        {NamedKey::Home, "Home"},
        {NamedKey::End, "End"},
        {NamedKey::PageUp, "Prior"},
        {NamedKey::PageDown, "Next"},
        {NamedKey::Left, "Left"},
        {NamedKey::Right, "Right"},
        {NamedKey::Up, "Up"},
        {NamedKey::Down, "Down"},
        {NamedKey::F1, "F1"},
        {NamedKey::F2, "F2"},
        {NamedKey::F3, "F3"},
        {NamedKey::F4, "F4"},
        {NamedKey::F5, "F5"},
        {NamedKey::F6, "F6"},
        {NamedKey::F7, "F7"},
        {NamedKey::F8, "F8"},
        {NamedKey::F9, "F9"},
        {NamedKey::F10, "F10"},
        {NamedKey::F11, "F11"},
        {NamedKey::F12, "F12"},
        {NamedKey::Space, "space"},
        {NamedKey::Menu, "Menu"},
        {NamedKey::VolumeUp, "XF86AudioRaiseVolume"},
        {NamedKey::VolumeDown, "XF86AudioLowerVolume"},
        {NamedKey::Mute, "XF86AudioMute"},
        {NamedKey::PlayPause, "XF86AudioPlay"},
        {NamedKey::Next, "XF86AudioNext"},
        {NamedKey::Prev, "XF86AudioPrev"},
        {NamedKey::Ctrl, "Control_L"},
        {NamedKey::Shift, "Shift_L"},
        {NamedKey::Alt, "Alt_L"},
        {NamedKey::Super, "Super_L"},
    };
    observer_->CoverScreen();
    auto input = OpenInput();
    ASSERT_TRUE(input);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keysym);
        input->Key(c.key, true);
        input->Key(c.key, false);
        Settle(*input);
        EXPECT_EQ(observer_->TakeEvents(), (Events{std::string("key press ") + c.keysym,
                                                   std::string("key release ") + c.keysym}));
    }
}

// Characters the layout has are typed with its keys (Shift for the second column); the others
// through spare keycodes, bound while the backend is open and unbound when it closes.
TEST_F(XTestInputTest, TextArrivesCharacterForCharacterWhateverTheLayoutHas) {
    observer_->CoverScreen();
    const std::vector<unsigned long> keymapBefore = observer_->WholeKeymap();
    auto input = OpenInput();
    ASSERT_TRUE(input);
    const std::u32string text = U"Añ€日本🙂\nx\t~ A€";
    EXPECT_EQ(input->TypeText(text), 0u);
    Settle(*input);
    EXPECT_EQ(observer_->TakeTypedText(), "Añ€日本🙂\nx\t~ A€");

    // More characters the layout lacks than there are free keycodes (Xvfb's keymap has about
    // twenty): a keycode is never given another character within the call that used it (a
    // client reading the keymap late would type the wrong one), so the rest is skipped and
    // counted, and a later call can type it.
    const auto utf8 = [](std::u32string_view s) {
        std::string out;
        for (const char32_t c : s) {
            AppendUtf8(out, static_cast<std::uint32_t>(c));
        }
        return out;
    };
    std::u32string many;
    for (char32_t c = 0x4E00; c < 0x4E00 + 300; ++c) {
        many += c;
    }
    const std::size_t skipped = input->TypeText(many);
    ASSERT_GT(skipped, 0u) << "Xvfb's keymap has fewer than 300 free keycodes";
    ASSERT_LT(skipped, many.size());
    Settle(*input);
    const std::u32string typedFirst = many.substr(0, many.size() - skipped);
    EXPECT_TRUE(observer_->TakeTypedText() == utf8(typedFirst));
    const std::u32string rest = many.substr(many.size() - skipped);
    const std::size_t skippedAgain = input->TypeText(rest);
    ASSERT_LT(skippedAgain, rest.size()) << "the keycodes of the last call are free again";
    Settle(*input);
    EXPECT_TRUE(observer_->TakeTypedText() == utf8(rest.substr(0, rest.size() - skippedAgain)));

    input.reset();
    EXPECT_TRUE(observer_->WholeKeymap() == keymapBefore) << "the keymap is as it was";
}

std::string Utf8(std::u32string_view text) {
    std::string out;
    for (const char32_t c : text) {
        AppendUtf8(out, static_cast<std::uint32_t>(c));
    }
    return out;
}

// Every keyboard-map change reaches every X client, and toolkits re-read the whole map for each:
// the characters a call lacks are bound in one change and stay bound for later calls; when
// more of them come in turn than there are free keycodes, a call still costs one change, not
// one per character; closing puts everything back in one change.
TEST_F(XTestInputTest, EachCallChangesTheKeymapAtMostOnce) {
    observer_->CoverScreen();
    const std::vector<unsigned long> keymapBefore = observer_->WholeKeymap();
    test::KeymapChangeCounter changes(xvfb_->DisplayName());
    auto input = OpenInput();
    ASSERT_TRUE(input);
    // At the first key from XTest's device the server gives the core keyboard that device's map,
    // and announces it as a change of its own.
    EXPECT_EQ(input->TypeText(U"a"), 0u);
    Settle(*input);
    (void)observer_->TakeTypedText();
    (void)changes.Take();
    // What one change announces: the server tells of it once for each keyboard device it
    // reaches, so the count is the server's. One character missing makes one change.
    EXPECT_EQ(input->TypeText(U"ø"), 0u);
    Settle(*input);
    const int notices = changes.Take();
    ASSERT_GE(notices, 1) << "binding a character was not announced";
    (void)observer_->TakeTypedText();

    struct Case {
        const char* name;
        std::u32string text;
        int changes;
    };
    const Case cases[] = {
        {"four characters the layout lacks", U"é€日ж", 1},
        {"the same four again", U"é€日ж", 0},
        {"them in another order among characters the layout has", U"жa日 €é", 0},
        {"two of them and two new ones", U"€γ日δ", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(input->TypeText(c.text), 0u);
        Settle(*input);
        EXPECT_EQ(changes.Take(), c.changes * notices);
        EXPECT_EQ(observer_->TakeTypedText(), Utf8(c.text));
    }

    // Three texts of eight such characters each, more than Xvfb's free keycodes, typed in turn
    // as several phones typing at once would: the least recently used bindings go first.
    const std::u32string turns[] = {U"αβεζηθικ", U"абвгдежз", U"™本語中文字¤§"};
    int rebinds = 0;
    for (int round = 0; round < 3; ++round) {
        for (const std::u32string& text : turns) {
            SCOPED_TRACE("round " + std::to_string(round) + ": " + Utf8(text));
            EXPECT_EQ(input->TypeText(text), 0u);
            Settle(*input);
            const int made = changes.Take();
            EXPECT_LE(made, notices);
            rebinds += made / notices;
            EXPECT_EQ(observer_->TakeTypedText(), Utf8(text));
        }
    }
    EXPECT_GE(rebinds, 3) << "the texts should need more keycodes than are free";

    input.reset();
    EXPECT_EQ(changes.Take(), notices) << "closing should put the keymap back in one change";
    EXPECT_TRUE(observer_->WholeKeymap() == keymapBefore) << "the keymap is as it was";
}

TEST_F(XTestInputTest, BrowserKeysAreXF86BackAndForward) {
    observer_->CoverScreen();
    auto input = OpenInput();
    ASSERT_TRUE(input);
    input->Key(NamedKey::BrowserBack, true);
    input->Key(NamedKey::BrowserBack, false);
    input->Key(NamedKey::BrowserForward, true);
    input->Key(NamedKey::BrowserForward, false);
    Settle(*input);
    EXPECT_EQ(observer_->TakeEvents(),
              (Events{"key press XF86Back", "key release XF86Back", "key press XF86Forward",
                      "key release XF86Forward"}));
}

// Puts a key's symbols back however the test ends, so a failure does not leak into the next case.
class KeymapRestorer {
public:
    KeymapRestorer(XObserver& observer, unsigned keycode)
        : observer_(observer), keycode_(keycode), original_(observer.KeysymsOf(keycode)) {}
    ~KeymapRestorer() { observer_.SetKeysyms(keycode_, original_); }

private:
    XObserver& observer_;
    unsigned keycode_;
    std::vector<unsigned long> original_;
};

TEST_F(XTestInputTest, BrowserKeyMissingFromTheKeymapIsBoundToASpareKeycodeWhileOpen) {
    observer_->CoverScreen();
    const unsigned backKeycode = observer_->KeycodeOf(XF86XK_Back);
    ASSERT_NE(backKeycode, 0u) << "Xvfb's keymap should have XF86Back";
    KeymapRestorer restore(*observer_, backKeycode);
    observer_->SetKeysyms(backKeycode, {});
    ASSERT_EQ(observer_->KeycodeOf(XF86XK_Back), 0u);

    auto input = OpenInput();
    ASSERT_TRUE(input);
    input->Key(NamedKey::BrowserBack, true);
    input->Key(NamedKey::BrowserBack, false);
    Settle(*input);
    EXPECT_EQ(observer_->TakeEvents(), (Events{"key press XF86Back", "key release XF86Back"}));
    ASSERT_EQ(observer_->LastKeycodes().size(), 2u);
    EXPECT_EQ(observer_->LastKeycodes()[0], observer_->LastKeycodes()[1]);

    // The binding is the backend's own: the user's keymap is as it was once it closes.
    input.reset();
    EXPECT_EQ(observer_->KeycodeOf(XF86XK_Back), 0u);
}

}  // namespace
}  // namespace velquor
