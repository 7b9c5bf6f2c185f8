/*
 * Holds the lookups and arithmetic behind message boxes as free functions without state. For the
 * position, DialogReference picks the rectangle and CenterDialog turns it into a top-left corner.
 * SnapTarget needs the controls' final screen rectangles, so it belongs after the dialog is
 * placed.
 */
#include "ui/logic/dialog_rules.h"

namespace velquor {

// The results do not follow the enum's order: mbYes is 0 there but gives 6 here, so a cast cannot
// replace this table. Help shares mrNone with a dialog closed without a button.
int ModalResultOf(TMsgDlgBtn button) {
    switch (button) {
        case TMsgDlgBtn::mbOK:
            return 1;
        case TMsgDlgBtn::mbCancel:
            return 2;
        case TMsgDlgBtn::mbAbort:
            return 3;
        case TMsgDlgBtn::mbRetry:
            return 4;
        case TMsgDlgBtn::mbIgnore:
            return 5;
        case TMsgDlgBtn::mbYes:
            return 6;
        case TMsgDlgBtn::mbNo:
            return 7;
        case TMsgDlgBtn::mbClose:
            return 8;
        case TMsgDlgBtn::mbAll:
            return 12;
        case TMsgDlgBtn::mbNoToAll:
            return 13;
        case TMsgDlgBtn::mbYesToAll:
            return 14;
        case TMsgDlgBtn::mbHelp:
            return mrNone;
    }
    return mrNone;
}

std::optional<std::string_view> DialogCaption(TMsgDlgType type) {
    switch (type) {
        case TMsgDlgType::mtWarning:
            return "警告";
        case TMsgDlgType::mtError:
            return "エラー";
        case TMsgDlgType::mtInformation:
            return "情報";
        case TMsgDlgType::mtConfirmation:
            return "確認";
        case TMsgDlgType::mtCustom:
            return std::nullopt;
    }
    return std::nullopt;
}

TMsgDlgBtn DefaultButton(TMsgDlgButtons buttons) {
    if (HasButton(buttons, TMsgDlgBtn::mbOK)) {
        return TMsgDlgBtn::mbOK;
    }
    if (HasButton(buttons, TMsgDlgBtn::mbYes)) {
        return TMsgDlgBtn::mbYes;
    }
    return TMsgDlgBtn::mbRetry;
}

std::optional<PixelRect> DialogReference(const std::optional<PixelRect>& owner,
                                         const std::optional<PixelRect>& shownMainWindow) {
    return owner ? owner : shownMainWindow;
}

// A 300 wide dialog over a reference at X 100, 800 wide, gets Left 100 + 500 / 2 = 350. If the
// dialog is wider, the offset turns negative: 200 - 301 = -101 gives -50.
DialogPlace CenterDialog(const PixelRect& reference, int dialogWidth, int dialogHeight) {
    return DialogPlace{reference.X + (reference.Width - dialogWidth) / 2,
                       reference.Y + (reference.Height - dialogHeight) / 2};
}

std::optional<CursorTarget> SnapTarget(const SnapSettingSource& setting,
                                       std::span<const DialogControl> controls) {
    // A missing source and an unreadable setting both count as off.
    const std::optional<bool> on = setting ? setting() : std::nullopt;
    if (!on.value_or(false)) {
        return std::nullopt;
    }
    // Searching from the back makes the last default push button win when several are marked.
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
        if (it->IsPushButton && it->IsDefault) {
            return CursorTarget{it->ScreenRect.X + it->ScreenRect.Width / 2,
                                it->ScreenRect.Y + it->ScreenRect.Height / 2};
        }
    }
    return std::nullopt;
}

}  // namespace velquor
