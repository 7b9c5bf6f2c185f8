#pragma once

#include <string>

#include "ui/logic/dialog_rules.h"

class QWidget;

namespace velquor {

// What MessageDlgCenter needs to know of the application. The main window counts only once the
// program's creation is over and only when it was told to show it ("/debug").
struct DialogContext {
    QWidget* mainForm = nullptr;
    bool showMainForm = false;
    SnapSettingSource snapSetting;
};

// A modal message box centred over the owner's window, else over the shown main window, else
// on the screen; returns the modal result of the button that closed it. Text lines are broken
// at CR LF.
int MessageDlgCenter(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                     QWidget* owner, const DialogContext& context);

// Brings the innermost message box that MessageDlgCenter has open on the UI thread to the front;
// does nothing when none is open.
void BringMessageDlgToFront();

// Linux desktops have no setting that snaps the cursor to default buttons.
SnapSettingSource NoSnapSetting();

}  // namespace velquor
