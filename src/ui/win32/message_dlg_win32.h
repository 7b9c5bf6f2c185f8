#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "ui/logic/dialog_rules.h"

namespace velquor {

// SPI_GETSNAPTODEFBUTTON; nothing when the system cannot tell.
std::optional<bool> SnapToDefaultButton();

// What MessageDlgCenter needs to know of the application: the main window counts only once
// creation is over and only when the program was told to show it ("/debug").
struct Win32DialogContext {
    HWND mainForm = nullptr;
    bool showMainForm = false;
    HWND appWindow = nullptr;  // owner of the box when no owner is given
    SnapSettingSource snapSetting = SnapToDefaultButton;
};

// A modal message box centred over the owner's window, else over the shown main window, else on
// the screen. Centred over a window while the application is active, it takes the cursor to its
// default button when the snap-to-default setting is on; the screen-centred box never does.
// Returns the modal result of the button that closed it.
int MessageDlgCenter(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, HWND owner,
                     const Win32DialogContext& context);

// Brings the innermost message box that MessageDlgCenter has open on this thread to the front;
// does nothing when none is open.
void BringMessageDlgToFront();

}  // namespace velquor
