/*
 * Passes each session call straight to one of two windows held by plain pointers, deciding nothing
 * itself and checking no pointer for null, so SetWindows must run before any other method here.
 */
#include "ui/logic/front_end_over_windows.h"

namespace velquor {

// Keeps addresses only, without taking ownership: both windows must outlive the calls made through
// this object.
void FrontEndOverWindows::SetWindows(IMainWindow& mainWindow, QrWindowController& qrWindow) {
    mainWindow_ = &mainWindow;
    qrWindow_ = &qrWindow;
}

ILog& FrontEndOverWindows::MainWindowLog() {
    return mainWindow_->Log();
}

IQrWindowControl& FrontEndOverWindows::QrWindowControl() {
    return *qrWindow_;
}

void FrontEndOverWindows::ShowTrayIcon() {
    mainWindow_->ShowTrayIcon();
}

void FrontEndOverWindows::ShowQrWindow() {
    qrWindow_->ShowForm();
}

void FrontEndOverWindows::CloseQrWindowIfVisible() {
    qrWindow_->CloseFormIfVisible();
}

void FrontEndOverWindows::RefreshQrWindow() {
    qrWindow_->RefreshIfVisible();
}

void FrontEndOverWindows::ShowPairingItems(const PairingMenuState& state) {
    mainWindow_->ShowPairingItems(state);
}

}  // namespace velquor
