#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "ui/logic/qr_draw_rect.h"

namespace velquor {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Bit positions of the standard buttons in a TMsgDlgButtons set.
enum class TMsgDlgBtn {
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp,
    mbClose
};
using TMsgDlgButtons = std::uint16_t;

constexpr TMsgDlgButtons ButtonBit(TMsgDlgBtn button) {
    return static_cast<TMsgDlgButtons>(1u << static_cast<unsigned>(button));
}
constexpr bool HasButton(TMsgDlgButtons set, TMsgDlgBtn button) {
    return (set & ButtonBit(button)) != 0;
}

// Modal results of the buttons; 0 means the dialog closed without one (mrNone).
inline constexpr int mrNone = 0;
int ModalResultOf(TMsgDlgBtn button);

// The caption of a dialog type; nullopt for mtCustom, which takes the application's title.
std::optional<std::string_view> DialogCaption(TMsgDlgType type);

// OK when offered, else Yes, else Retry (which need not be in the set).
TMsgDlgBtn DefaultButton(TMsgDlgButtons buttons);

// The rectangle to centre a dialog over: the owner's outer rectangle when there is an owner,
// else the main window's when the program was told to show it; nothing means "screen centre".
std::optional<PixelRect> DialogReference(const std::optional<PixelRect>& owner,
                                         const std::optional<PixelRect>& shownMainWindow);

// Top-left of a dialog centred over the reference; integer division truncates toward zero and
// nothing keeps the dialog on the screen.
struct DialogPlace {
    int Left = 0;
    int Top = 0;
    friend bool operator==(const DialogPlace&, const DialogPlace&) = default;
};
DialogPlace CenterDialog(const PixelRect& reference, int dialogWidth, int dialogHeight);

// A control of a dialog as the cursor snap sees it, in the dialog's component order.
struct DialogControl {
    bool IsPushButton = false;
    bool IsDefault = false;
    PixelRect ScreenRect;  // client origin on the screen and size
};

// Where the cursor goes when the system snaps it to default buttons: the centre of the last
// default push button. The setting source answers nullopt when it cannot be read; Linux desktops
// have no such setting, so their source answers false.
using SnapSettingSource = std::function<std::optional<bool>()>;
struct CursorTarget {
    int X = 0;
    int Y = 0;
    friend bool operator==(const CursorTarget&, const CursorTarget&) = default;
};
std::optional<CursorTarget> SnapTarget(const SnapSettingSource& setting,
                                       std::span<const DialogControl> controls);

}  // namespace velquor
