#pragma once

#include <string>

#include "ui/logic/desktop_session.h"
#include "ui/logic/main_window.h"
#include "ui/logic/qr_window_controller.h"

namespace velquor {

// What a front end does with its two windows is the same in every toolkit: the session's calls
// for the main window and the QR window go to the windows the shell made. A toolkit's shell
// derives from it and adds what only the toolkit can do (its loop, its timer, its boxes).
class FrontEndOverWindows : public IDesktopFrontEnd {
public:
    ILog& MainWindowLog() override;
    IQrWindowControl& QrWindowControl() override;
    void ShowTrayIcon() override;
    void ShowQrWindow() override;
    void CloseQrWindowIfVisible() override;
    void RefreshQrWindow() override;
    void ShowPairingItems(const PairingMenuState& state) override;

protected:
    // Once the shell has made its windows, before the session asks for them.
    void SetWindows(IMainWindow& mainWindow, QrWindowController& qrWindow);

private:
    IMainWindow* mainWindow_ = nullptr;
    QrWindowController* qrWindow_ = nullptr;
};

}  // namespace velquor
