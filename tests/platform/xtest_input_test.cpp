#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/text.h"
#include "platform/x11/xtest_input.h"
#include "support/temporary_folder.h"
#include "x_observer.h"
#include "xvfb_server.h"

// Xlib last: its macros (None, Bool, ...) must not reach the headers above.
#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

namespace velquor {
namespace {

using test::XObserver;
using test::XvfbServer;
using Events = std::vector<std::string>;

struct Point {
    int x;
    int y;
};

// Every test gets its own Xvfb, so the pointer, the keymap and the outputs start the same.
class XTestInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        xvfb_ = std::make_unique<XvfbServer>();
        observer_ = std::make_unique<XObserver>(xvfb_->DisplayName());
    }

    std::unique_ptr<XTestInput> OpenInput() {
        std::string whyNot;
        std::unique_ptr<XTestInput> input = XTestInput::Open(xvfb_->DisplayName(), whyNot);
        if (input == nullptr) {
            ADD_FAILURE() << "cannot open the backend: " << whyNot;
        }
        return input;
    }

    // What the program does before it answers (Flush), then a round trip on the backend's own
    // connection: once that returns the server has handled every event before it, so the
    // observer sees their effect.
    static void Settle(IInput& input) {
        input.Flush();
        (void)input.GetCursorPos();
    }

    void ExpectPointerAt(IInput& input, Point expected) {
        input.Flush();
        const CursorPoint reported = input.GetCursorPos();
        EXPECT_EQ(reported.x, expected.x);
        EXPECT_EQ(reported.y, expected.y);
        const XObserver::Pointer seen = observer_->QueryPointer();
        EXPECT_EQ(seen.x, expected.x);
        EXPECT_EQ(seen.y, expected.y);
    }

    std::unique_ptr<XvfbServer> xvfb_;
    std::unique_ptr<XObserver> observer_;
};

TEST_F(XTestInputTest, AbsoluteMovesLandWhereToldClampedToTheScreen) {
    struct Case {
        Point to;
        Point expected;
    };
    const Case cases[] = {
        {{100, 200}, {100, 200}},
        {{0, 0}, {0, 0}},
        {{1279, 799}, {1279, 799}},
        {{-50, -30}, {0, 0}},
        {{5000, 300}, {1279, 300}},
        // Beyond 16 bits: must not wrap around to a point on the screen (65636 = 65536 + 100).
        {{65636, 65636}, {1279, 799}},
        {{-65436, 10}, {0, 10}},
    };
    auto input = OpenInput();
    ASSERT_TRUE(input);
    for (const Case& c : cases) {
        SCOPED_TRACE("to " + std::to_string(c.to.x) + "," + std::to_string(c.to.y));
        input->SetCursorPos(c.to.x, c.to.y);
        ExpectPointerAt(*input, c.expected);
    }
}

TEST_F(XTestInputTest, RelativeMovesAddToThePointerClampedToTheScreen) {
    struct Case {
        Point start;
        Point by;
        Point expected;
    };
    const Case cases[] = {
        {{640, 400}, {37, -25}, {677, 375}},   {{640, 400}, {0, 0}, {640, 400}},
        {{10, 10}, {-50, -50}, {0, 0}},        {{1270, 790}, {100, 100}, {1279, 799}},
        {{640, 400}, {65541, 0}, {1279, 400}}, {{640, 400}, {0, -65541}, {640, 0}},
    };
    auto input = OpenInput();
    ASSERT_TRUE(input);
    for (const Case& c : cases) {
        SCOPED_TRACE("from " + std::to_string(c.start.x) + "," + std::to_string(c.start.y) +
                     " by " + std::to_string(c.by.x) + "," + std::to_string(c.by.y));
        input->SetCursorPos(c.start.x, c.start.y);
        input->MoveRelative(c.by.x, c.by.y);
        ExpectPointerAt(*input, c.expected);
    }
}

// No round trip per event: the events stay with the backend until Flush hands them to the
// server, which then applies them without being waited for.
TEST_F(XTestInputTest, EventsReachTheServerOnFlushWithoutARoundTrip) {
    auto input = OpenInput();
    ASSERT_TRUE(input);
    const XObserver::Pointer before = observer_->QueryPointer();
    ASSERT_FALSE(before.x == 100 && before.y == 200);
    input->SetCursorPos(100, 200);
    input->MoveRelative(7, 5);
    XObserver::Pointer seen = observer_->QueryPointer();
    EXPECT_EQ(seen.x, before.x) << "sent before the flush";
    EXPECT_EQ(seen.y, before.y) << "sent before the flush";
    input->Flush();
    // Another client's view: the server takes our requests when it gets to them.
    for (int i = 0; i < 500 && !(seen.x == 107 && seen.y == 205); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        seen = observer_->QueryPointer();
    }
    EXPECT_EQ(seen.x, 107);
    EXPECT_EQ(seen.y, 205);
}

// Moves from several threads on one backend and from other clients of the server all add up: a
// move read-then-set would lose those that came in between.
TEST_F(XTestInputTest, ConcurrentRelativeMovesAreAllApplied) {
    auto shared = OpenInput();
    auto ownA = OpenInput();
    auto ownB = OpenInput();
    ASSERT_TRUE(shared && ownA && ownB);
    shared->SetCursorPos(640, 400);
    Settle(*shared);

    struct Mover {
        IInput* input;
        Point step;
    };
    // Whatever the interleaving, the pointer stays clear of the edges, so nothing is clamped.
    const Mover movers[] = {{shared.get(), {2, 1}},
                            {shared.get(), {-1, 1}},
                            {ownA.get(), {1, -2}},
                            {ownB.get(), {0, 1}}};
    constexpr int kMovesEach = 100;
    std::latch start(std::size(movers));
    std::vector<std::thread> threads;
    for (const Mover& mover : movers) {
        threads.emplace_back([&start, mover] {
            start.arrive_and_wait();
            for (int i = 0; i < kMovesEach; ++i) {
                mover.input->MoveRelative(mover.step.x, mover.step.y);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    Settle(*ownA);
    Settle(*ownB);
    ExpectPointerAt(*shared, {640 + 2 * kMovesEach, 400 + kMovesEach});
}

TEST_F(XTestInputTest, ButtonsActWhereThePointerStandsAndStayDownUntilReleased) {
    struct Case {
        MouseButton button;
        const char* number;
    };
    const Case cases[] = {
        {MouseButton::Left, "1"}, {MouseButton::Right, "3"}, {MouseButton::Middle, "2"}};
    observer_->CoverScreen();
    auto input = OpenInput();
    ASSERT_TRUE(input);
    input->SetCursorPos(300, 200);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("button ") + c.number);
        const std::string at = std::string(c.number) + " at 300,200";
        auto isDown = [&](const XObserver::Pointer& p) {
            return c.button == MouseButton::Left    ? p.leftDown
                   : c.button == MouseButton::Right ? p.rightDown
                                                    : p.middleDown;
        };

        input->Button(c.button, true);
        Settle(*input);
        EXPECT_EQ(observer_->TakeEvents(), Events{"press " + at});
        EXPECT_TRUE(isDown(observer_->QueryPointer()));

        input->Button(c.button, false);
        Settle(*input);
        EXPECT_EQ(observer_->TakeEvents(), Events{"release " + at});
        EXPECT_FALSE(isDown(observer_->QueryPointer()));
        ExpectPointerAt(*input, {300, 200});
    }
}

// Buttons 4/5 for the wheel, 6/7 (left/right) for the horizontal one, each carrying its own
// remainder.
TEST_F(XTestInputTest, WheelsClickTheirButtonsOncePerWholeNotchCarryingTheRest) {
    struct Case {
        const char* name;
        bool horizontal;
        std::vector<std::int32_t> deltas;
        // The buttons clicked after each delta.
        std::vector<std::vector<int>> expected;
    };
    const Case cases[] = {
        {"one notch away from the user", false, {120}, {{4}}},
        {"two notches toward the user", false, {-240}, {{5, 5}}},
        {"two halves make one notch", false, {60, 60}, {{}, {4}}},
        {"a notch and a half leaves a half to carry", false, {180, 60}, {{4}, {4}}},
        {"ten notches at once", false, {1200}, {{4, 4, 4, 4, 4, 4, 4, 4, 4, 4}}},
        {"one notch right", true, {120}, {{7}}},
        {"two notches left", true, {-240}, {{6, 6}}},
        {"thirds to the left add up", true, {-40, -40, -40}, {{}, {}, {6}}},
        {"a carried half undone by a turn back", true, {60, -60, 120}, {{}, {}, {7}}},
    };
    observer_->CoverScreen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh backend starts with nothing carried.
        auto input = OpenInput();
        ASSERT_TRUE(input);
        input->SetCursorPos(50, 60);
        for (std::size_t i = 0; i < c.deltas.size(); ++i) {
            // The other wheel's turns never touch this one's remainder.
            input->Wheel(c.horizontal ? 60 : 0);
            input->HorizontalWheel(c.horizontal ? 0 : 60);
            if (c.horizontal) {
                input->HorizontalWheel(c.deltas[i]);
            } else {
                input->Wheel(c.deltas[i]);
            }
            Settle(*input);
            Events want;
            for (const int button : c.expected[i]) {
                want.push_back("press " + std::to_string(button) + " at 50,60");
                want.push_back("release " + std::to_string(button) + " at 50,60");
            }
            Events got = observer_->TakeEvents();
            // Every second round, the other wheel's halves make a notch of their own.
            const std::string other = c.horizontal ? "4 at 50,60" : "7 at 50,60";
            std::erase_if(got, [&](const std::string& e) { return e.ends_with(other); });
            EXPECT_EQ(got, want) << "after delta #" << i;
        }
    }
}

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

bool KeyIsDown(Display* display, unsigned keycode) {
    char keys[32] = {};
    XQueryKeymap(display, keys);
    return (keys[keycode / 8] & (1 << (keycode % 8))) != 0;
}

std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        files.push_back(entry.path());
    }
    return files;
}

// A run ended outright (SIGKILL, a crash) runs no destructor: its bindings and the buttons and
// keys it held stay in the X server for as long as any other client is connected, as on every
// desktop. The next start puts back what is still as that run left it, and drops the record.
TEST_F(XTestInputTest, AStartPutsRightWhatAKilledRunLeftBehind) {
    observer_->CoverScreen();
    const std::vector<unsigned long> keymapBefore = observer_->WholeKeymap();
    const unsigned shiftKeycode = observer_->KeycodeOf(XK_Shift_L);
    ASSERT_NE(shiftKeycode, 0u);
    velquor::testing::TemporaryFolder records;

    // The killed run, in a process of its own that ends without closing anything.
    const pid_t run = fork();
    ASSERT_GE(run, 0);
    if (run == 0) {
        std::string whyNot;
        auto input = XTestInput::Open(xvfb_->DisplayName(), whyNot, records.Path().string());
        if (input == nullptr) {
            _exit(2);
        }
        input->TypeText(U"é€日ж");
        input->Button(MouseButton::Left, true);
        input->Button(MouseButton::Middle, true);
        input->Key(NamedKey::Shift, true);
        input->Flush();
        (void)input->GetCursorPos();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(run, &status, 0), run);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the killed run failed";
    ASSERT_FALSE(observer_->WholeKeymap() == keymapBefore) << "the run left no binding behind";
    ASSERT_TRUE(observer_->QueryPointer().leftDown && observer_->QueryPointer().middleDown);
    ASSERT_TRUE(KeyIsDown(observer_->Connection(), shiftKeycode));
    ASSERT_EQ(FilesIn(records.Path()).size(), 1u) << "no record of what the run held";

    // Meanwhile the user gave one of its keycodes a key of their own: that one stays theirs.
    const unsigned usersKeycode = observer_->KeycodeOf(0x10020AC);  // U+20AC, the euro sign
    ASSERT_NE(usersKeycode, 0u);
    observer_->SetKeysyms(usersKeycode, {XK_F20});

    std::string whyNot;
    auto input = XTestInput::Open(xvfb_->DisplayName(), whyNot, records.Path().string());
    ASSERT_TRUE(input) << whyNot;
    const std::string& note = input->CleanUpNote();
    EXPECT_NE(note.find("restored 3 of the 4"), std::string::npos) << note;
    EXPECT_NE(note.find("buttons 1 2"), std::string::npos) << note;
    EXPECT_NE(note.find("1 keys"), std::string::npos) << note;
    EXPECT_EQ(note.find('\n'), std::string::npos) << note;
    EXPECT_TRUE(FilesIn(records.Path()).empty()) << "the record is still there";
    const XObserver::Pointer pointer = observer_->QueryPointer();
    EXPECT_FALSE(pointer.leftDown);
    EXPECT_FALSE(pointer.middleDown);
    EXPECT_FALSE(KeyIsDown(observer_->Connection(), shiftKeycode));
    EXPECT_EQ(observer_->KeycodeOf(XK_F20), usersKeycode);
    observer_->SetKeysyms(usersKeycode, {});
    EXPECT_TRUE(observer_->WholeKeymap() == keymapBefore) << "the run's other bindings remain";

    // A clean close leaves no record and nothing for the next start to do.
    input->Button(MouseButton::Right, true);
    input.reset();
    EXPECT_TRUE(FilesIn(records.Path()).empty());
    input = XTestInput::Open(xvfb_->DisplayName(), whyNot, records.Path().string());
    ASSERT_TRUE(input) << whyNot;
    EXPECT_EQ(input->CleanUpNote(), "");
}

// A stop signal's thread gives everything back while another thread may be typing; calls after
// it do nothing, so nothing is bound or held again behind it.
TEST_F(XTestInputTest, ReleaseAllGivesBackEverythingAndLaterCallsDoNothing) {
    observer_->CoverScreen();
    const std::vector<unsigned long> keymapBefore = observer_->WholeKeymap();
    auto input = OpenInput();
    ASSERT_TRUE(input);
    EXPECT_EQ(input->TypeText(U"é€"), 0u);
    input->Button(MouseButton::Left, true);
    Settle(*input);
    ASSERT_TRUE(observer_->QueryPointer().leftDown);
    ASSERT_FALSE(observer_->WholeKeymap() == keymapBefore);

    input->ReleaseAll();
    EXPECT_FALSE(observer_->QueryPointer().leftDown);
    EXPECT_TRUE(observer_->WholeKeymap() == keymapBefore);
    (void)observer_->TakeEvents();

    EXPECT_EQ(input->TypeText(U"日"), 1u);
    input->Button(MouseButton::Right, true);
    input->ReleaseAll();
    input->Flush();
    EXPECT_TRUE(observer_->WholeKeymap() == keymapBefore);
    EXPECT_FALSE(observer_->QueryPointer().rightDown);
    input.reset();
    EXPECT_EQ(observer_->TakeEvents(), Events{});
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

TEST_F(XTestInputTest, ClosingReleasesWhatItHoldsDown) {
    observer_->CoverScreen();
    auto input = OpenInput();
    ASSERT_TRUE(input);
    input->SetCursorPos(400, 300);
    input->Button(MouseButton::Left, true);
    input->Key(NamedKey::BrowserForward, true);
    Settle(*input);
    EXPECT_EQ(observer_->TakeEvents(), (Events{"press 1 at 400,300", "key press XF86Forward"}));

    input.reset();
    EXPECT_EQ(observer_->TakeEvents(), (Events{"key release XF86Forward", "release 1 at 400,300"}));
    EXPECT_FALSE(observer_->QueryPointer().leftDown);
}

// Reconfigures Xvfb's one output ("screen") for a test and restores it afterwards.
class OutputOverride {
public:
    explicit OutputOverride(Display* display)
        : display_(display),
          root_(DefaultRootWindow(display)),
          resources_(XRRGetScreenResourcesCurrent(display, root_)) {
        if (resources_ == nullptr || resources_->noutput < 1 || resources_->ncrtc < 1) {
            throw std::runtime_error("Xvfb offers no RandR output to configure");
        }
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(display_, resources_, resources_->crtcs[0]);
        originalMode_ = crtc->mode;
        XRRFreeCrtcInfo(crtc);
    }
    ~OutputOverride() {
        Apply(originalMode_, 0, 0, false);
        if (smallMode_ != 0) {
            XRRDeleteOutputMode(display_, resources_->outputs[0], smallMode_);
            XRRDestroyMode(display_, smallMode_);
        }
        XSync(display_, False);
        XRRFreeScreenResources(resources_);
    }

    // An 800x600 picture at (100, 50) inside the 1280x800 screen.
    void ShowSmall(bool primary) {
        if (smallMode_ == 0) {
            XRRModeInfo mode{};
            char name[] = "800x600-test";
            mode.width = 800;
            mode.height = 600;
            mode.dotClock = 40000000;
            mode.hSyncStart = 840;
            mode.hSyncEnd = 968;
            mode.hTotal = 1056;
            mode.vSyncStart = 601;
            mode.vSyncEnd = 605;
            mode.vTotal = 628;
            mode.name = name;
            mode.nameLength = sizeof name - 1;
            smallMode_ = XRRCreateMode(display_, root_, &mode);
            XRRAddOutputMode(display_, resources_->outputs[0], smallMode_);
        }
        Apply(smallMode_, 100, 50, primary);
    }
    void TurnOff(bool primary) { Apply(0, 0, 0, primary); }

private:
    void Apply(RRMode mode, int x, int y, bool primary) {
        const Status status = XRRSetCrtcConfig(
            display_, resources_, resources_->crtcs[0], CurrentTime, x, y, mode, RR_Rotate_0,
            mode != 0 ? resources_->outputs : nullptr, mode != 0 ? 1 : 0);
        if (status != RRSetConfigSuccess) {
            throw std::runtime_error("Xvfb refused the output configuration");
        }
        XRRSetOutputPrimary(display_, root_, primary ? resources_->outputs[0] : 0);
        XSync(display_, False);
    }

    Display* display_;
    Window root_;
    XRRScreenResources* resources_;
    RRMode originalMode_ = 0;
    RRMode smallMode_ = 0;
};

TEST_F(XTestInputTest, PrimaryScreenSizeIsThePrimaryOutputsElseTheWholeScreens) {
    auto input = OpenInput();
    ASSERT_TRUE(input);
    auto expectSize = [&](int width, int height) {
        const ScreenSize size = input->PrimaryScreenSize();
        EXPECT_EQ(size.width, width);
        EXPECT_EQ(size.height, height);
    };
    SCOPED_TRACE("Xvfb as started: no primary output");
    expectSize(1280, 800);

    OutputOverride output(observer_->Connection());
    {
        SCOPED_TRACE("an 800x600 output that is not primary");
        output.ShowSmall(false);
        expectSize(1280, 800);
    }
    {
        SCOPED_TRACE("an 800x600 primary output");
        output.ShowSmall(true);
        expectSize(800, 600);
    }
    {
        SCOPED_TRACE("a primary output that is turned off");
        output.TurnOff(true);
        expectSize(1280, 800);
    }
}

}  // namespace
}  // namespace velquor
