/*
 * Drives the pairing menu without a toolkit: clicks go into PairingMenu, which changes a real
 * PairingKey and answers through three hooks that FakeMenuFrontEnd records. The key's settings
 * live in a temporary folder, so loading and failed saving run against real files. The tests
 * compare what was shown last, how often the URL changed and what was reported with the state of
 * the key itself. A click is answered with a state to show even when nothing changed.
 */
#include "ui/logic/pairing_menu.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "api/pairing_key.h"
#include "platform/durable_file.h"
#include "support/temporary_folder.h"

namespace velquor {
namespace {

using testing::TemporaryFolder;

// The toolkit's side: what it was told to show, how often the URL changed, what it reported.
struct FakeMenuFrontEnd {
    std::vector<PairingMenuState> shown;
    int urlChanges = 0;
    std::vector<std::string> reports;

    // The hooks hold this pointer, so the front end must stay at its address and outlive the menu
    // that uses them.
    PairingMenu::Hooks Hooks() {
        return {[this](const PairingMenuState& state) { shown.push_back(state); },
                [this] { ++urlChanges; },
                [this](const std::string& text) { reports.push_back(text); }};
    }
};

bool CountingRandom(std::span<std::uint8_t> out) {
    // Static, so the count runs on from one call to the next and two keys drawn in a row differ,
    // without real randomness.
    static std::uint8_t next = 0;
    for (std::uint8_t& byte : out) {
        byte = ++next;
    }
    return true;
}

// Pairing is available in both states. While it is off, the item for a new key is greyed.
constexpr PairingMenuState kOff{true, false, false};
constexpr PairingMenuState kOn{true, true, true};

enum class Click { Require, NewKey };

TEST(PairingMenu, ClicksChangeThePairingAndTheItemsFollow) {
    // Each switch on or off and each new key alters the URL once, so two effective clicks give 2.
    const struct {
        const char* what;
        std::vector<Click> clicks;
        PairingMenuState last;
        int urlChanges;
        bool keyChanged;  // from the key after the first click
    } cases[] = {
        {"on", {Click::Require}, kOn, 1, false},
        {"on and off", {Click::Require, Click::Require}, kOff, 2, true},
        {"on, new key", {Click::Require, Click::NewKey}, kOn, 2, true},
        // Greyed while off; a click that reaches it anyway changes nothing.
        {"new key while off", {Click::NewKey}, kOff, 0, false},
    };
    for (const auto& c : cases) {
        TemporaryFolder folder;
        // Turned off by the user in an earlier run.
        std::ofstream(folder.Path() / "velquor.conf") << "pairing=off\n";
        PairingKey pairing(SettingsFile(folder.Path() / "velquor.conf", ReplaceFileDurably),
                           CountingRandom);
        // The temporary stream that wrote the file was closed at the end of its statement, so Load
        // sees the complete line. An empty string means that loading had nothing to report.
        ASSERT_EQ(pairing.Load(false), "");
        FakeMenuFrontEnd front;
        PairingMenu menu(&pairing, front.Hooks());
        EXPECT_EQ(menu.State(), kOff) << c.what;
        std::string keyAfterFirst;
        for (const Click click : c.clicks) {
            if (click == Click::Require) {
                menu.RequireClicked();
            } else {
                menu.NewKeyClicked();
            }
            if (keyAfterFirst.empty()) {
                keyAfterFirst = pairing.UrlKey();
            }
        }
        // Stops the test here, because back() on an empty vector is undefined.
        ASSERT_FALSE(front.shown.empty()) << c.what;
        EXPECT_EQ(front.shown.back(), c.last) << c.what;
        EXPECT_EQ(menu.State(), c.last) << c.what;
        EXPECT_EQ(pairing.Required(), c.last.required) << c.what;
        EXPECT_EQ(front.urlChanges, c.urlChanges) << c.what;
        EXPECT_EQ(pairing.UrlKey() != keyAfterFirst, c.keyChanged) << c.what;
        // The streamed part is evaluated only on failure, when reports has an entry, so front() is
        // valid there.
        EXPECT_TRUE(front.reports.empty()) << c.what << ": " << front.reports.front();
    }
}

TEST(PairingMenu, WhatCannotBeKeptIsReportedAndTheItemsShowWhatHolds) {
    TemporaryFolder folder;
    // A regular file now occupies the name the settings folder would need, so saving below it
    // fails.
    std::ofstream(folder.Path() / "velquor") << "not a folder";
    PairingKey pairing(SettingsFile(folder.Path() / "velquor" / "velquor.conf", ReplaceFileDurably),
                       CountingRandom);
    FakeMenuFrontEnd front;
    PairingMenu menu(&pairing, front.Hooks());
    menu.RequireClicked();
    ASSERT_EQ(front.reports.size(), 1u);
    EXPECT_NE(front.reports[0].find("kept only until Velquor ends"), std::string::npos);
    // Failing to save does not undo the click: pairing is on for this run and the URL carries the
    // change.
    EXPECT_EQ(front.shown.back(), kOn);
    EXPECT_EQ(front.urlChanges, 1);

    // No random bytes: no key, and the check mark the toolkit may have set goes again.
    PairingKey keyless(SettingsFile({}, ReplaceFileDurably), [](std::span<std::uint8_t>) { return false; });
    FakeMenuFrontEnd other;
    PairingMenu failing(&keyless, other.Hooks());
    failing.RequireClicked();
    ASSERT_EQ(other.reports.size(), 1u);
    EXPECT_NE(other.reports[0].find("random"), std::string::npos);
    EXPECT_EQ(other.shown.back(), kOff);
    EXPECT_FALSE(keyless.Required());
}

TEST(PairingMenu, WithoutPairingBothItemsAreGreyedAndDoNothing) {
    FakeMenuFrontEnd front;
    PairingMenu menu(nullptr, front.Hooks());
    EXPECT_EQ(menu.State(), PairingMenuState{});
    menu.RequireClicked();
    menu.NewKeyClicked();
    // One state per click, although nothing changed, so a check mark toggled by the toolkit itself
    // is put right.
    EXPECT_EQ(front.shown, (std::vector<PairingMenuState>{{}, {}}));
    EXPECT_EQ(front.urlChanges, 0);
    EXPECT_TRUE(front.reports.empty());
}

}  // namespace
}  // namespace velquor
