/*
 * Forwards the session's window requests to the two windows given to SetWindows. Both pointers
 * start null, so SetWindows must run before the other methods defined here; the windows are
 * borrowed and must outlive these calls.
 */
#include "ui/logic/desktop_front_end.h"

namespace velquor {

void DesktopFrontEnd::SetWindows(IMainWindow& mainWindow, QrWindowController& qrWindow) {
    mainWindow_ = &mainWindow;
    qrWindow_ = &qrWindow;
}

ILog& DesktopFrontEnd::MainWindowLog() {
    return mainWindow_->Log();
}

IQrWindowControl& DesktopFrontEnd::QrWindowControl() {
    return *qrWindow_;
}

void DesktopFrontEnd::ShowTrayIcon() {
    mainWindow_->ShowTrayIcon();
}

void DesktopFrontEnd::ShowQrWindow() {
    qrWindow_->ShowForm();
}

void DesktopFrontEnd::CloseQrWindowIfVisible() {
    qrWindow_->CloseFormIfVisible();
}

void DesktopFrontEnd::RefreshQrWindow() {
    qrWindow_->RefreshIfVisible();
}

void DesktopFrontEnd::ShowPairingItems(const PairingMenuState& state) {
    mainWindow_->ShowPairingItems(state);
}

}  // namespace velquor
