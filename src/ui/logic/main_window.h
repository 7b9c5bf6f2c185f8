#pragma once

#include "common/log.h"
#include "ui/logic/pairing_menu.h"

namespace velquor {

// A toolkit's main window as the desktop session sees it: the log in its memo, its tray icon
// and the pairing items of the tray's menu. Everything here is called on the UI thread.
class IMainWindow {
public:
    virtual ~IMainWindow() = default;

    virtual ILog& Log() = 0;
    virtual void ShowTrayIcon() = 0;
    // The pairing items' check mark and whether they can be clicked.
    virtual void ShowPairingItems(const PairingMenuState& state) = 0;
};

}  // namespace velquor
