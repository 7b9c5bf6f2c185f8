/*
 * Pins the rules behind message dialogs: where a dialog is placed, what it is placed over, its
 * caption, default button and result numbers, and where the cursor jumps. Each rule is a plain
 * function called with literal values, so no window is created and no state passes between tests.
 * Answers that may be absent come back as optionals, and the tests check the empty case beside the
 * filled ones.
 */
#include "ui/logic/dialog_rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace velquor {
namespace {

TEST(CenterDialog, CentresOverTheReferenceTruncatingTowardZero) {
    struct Case {
        PixelRect reference;
        int width, height;
        DialogPlace expected;
    };
    // Each axis is the reference's origin plus half the size difference: 100 + (400 - 300) / 2 =
    // 150 and 100 + (300 - 150) / 2 = 175. The last row gives -50 + (100 - 300) / 2 = -150.
    const Case cases[] = {
        // Owner (100, 100)-(500, 400).
        {{100, 100, 400, 300}, 300, 150, {150, 175}},
        // Wider than its owner: -105 / 2 is -52, not -53.
        {{300, 200, 100, 100}, 205, 100, {248, 200}},
        {{0, 0, 100, 50}, 205, 151, {-52, -50}},
        // Near the screen edge nothing pulls the dialog back on screen.
        {{-50, -20, 100, 40}, 300, 100, {-150, -50}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CenterDialog(c.reference, c.width, c.height), c.expected);
    }
}

TEST(DialogReference, OwnerFirstThenTheShownMainWindowElseScreenCentre) {
    const PixelRect owner{1, 2, 3, 4};
    const PixelRect main{5, 6, 7, 8};
    // With both rectangles present the owner has to win, so swapping the two arguments would fail
    // here.
    EXPECT_EQ(DialogReference(owner, main), owner);
    EXPECT_EQ(DialogReference(std::nullopt, main), main);
    EXPECT_EQ(DialogReference(owner, std::nullopt), owner);
    EXPECT_FALSE(DialogReference(std::nullopt, std::nullopt).has_value());
}

TEST(MessageDialogTables, CaptionsDefaultButtonsAndResults) {
    EXPECT_EQ(DialogCaption(TMsgDlgType::mtError), "エラー");
    EXPECT_EQ(DialogCaption(TMsgDlgType::mtInformation), "情報");
    EXPECT_EQ(DialogCaption(TMsgDlgType::mtWarning), "警告");
    EXPECT_EQ(DialogCaption(TMsgDlgType::mtConfirmation), "確認");
    // A custom dialog has no caption of its own, which is told apart from an empty caption.
    EXPECT_FALSE(DialogCaption(TMsgDlgType::mtCustom).has_value());

    EXPECT_EQ(ButtonBit(TMsgDlgBtn::mbOK), 4);
    using B = TMsgDlgBtn;
    struct DefaultCase {
        TMsgDlgButtons set;
        TMsgDlgBtn expected;
    };
    // OK wins over Yes when both are in the set, and Yes is next. With neither, the answer is
    // Retry even though the last set does not contain it.
    const DefaultCase defaults[] = {
        {ButtonBit(B::mbOK), B::mbOK},
        {static_cast<TMsgDlgButtons>(ButtonBit(B::mbYes) | ButtonBit(B::mbOK)), B::mbOK},
        {static_cast<TMsgDlgButtons>(ButtonBit(B::mbYes) | ButtonBit(B::mbNo)), B::mbYes},
        {static_cast<TMsgDlgButtons>(ButtonBit(B::mbAbort) | ButtonBit(B::mbIgnore)), B::mbRetry},
    };
    for (const DefaultCase& c : defaults) {
        EXPECT_EQ(DefaultButton(c.set), c.expected) << c.set;
    }

    // The numbers are not consecutive: they jump from 8 to 12, so a result cannot be derived by
    // counting through the buttons.
    const std::pair<TMsgDlgBtn, int> results[] = {
        {B::mbOK, 1},     {B::mbCancel, 2},   {B::mbAbort, 3},    {B::mbRetry, 4},
        {B::mbIgnore, 5}, {B::mbYes, 6},      {B::mbNo, 7},       {B::mbClose, 8},
        {B::mbAll, 12},   {B::mbNoToAll, 13}, {B::mbYesToAll, 14}};
    for (const auto& [button, result] : results) {
        EXPECT_EQ(ModalResultOf(button), result) << static_cast<int>(button);
    }
}

TEST(SnapTarget, LastDefaultPushButtonWhenTheSettingIsOn) {
    const std::vector<DialogControl> controls{
        {true, true, {100, 200, 75, 25}},   // default button
        {false, true, {0, 0, 10, 10}},      // a default flag on something that is no button
        {true, false, {300, 200, 75, 25}},  // plain button
        {true, true, {400, 300, 81, 23}},   // later default button: wins
        {false, false, {500, 500, 10, 10}},
    };
    const SnapSettingSource on = [] { return std::optional<bool>(true); };
    const SnapSettingSource off = [] { return std::optional<bool>(false); };
    const SnapSettingSource unreadable = [] { return std::optional<bool>(); };

    // The target is the button's centre with halves cut off: 400 + 81 / 2 = 440 and 300 + 23 / 2 =
    // 311.
    EXPECT_EQ(SnapTarget(on, controls), (CursorTarget{440, 311}));
    EXPECT_FALSE(SnapTarget(off, controls).has_value());
    EXPECT_FALSE(SnapTarget(unreadable, controls).has_value());
    EXPECT_FALSE(SnapTarget(SnapSettingSource{}, controls).has_value());
    // Without the later default button the first one is the last left: 100 + 75 / 2 = 137, 200 +
    // 25 / 2 = 212.
    EXPECT_EQ(SnapTarget(on, std::span(controls).first(3)), (CursorTarget{137, 212}));
    // Entries 1 and 2 carry one flag each; a target needs both on the same control.
    EXPECT_FALSE(SnapTarget(on, std::span(controls).subspan(1, 2)).has_value());
}

}  // namespace
}  // namespace velquor
