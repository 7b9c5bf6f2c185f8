#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "ui/logic/desktop_session.h"
#include "ui/win32/message_dlg_win32.h"
#include "ui/win32/ui_sync_win32.h"

namespace velquor {

class THideForm;
class TQrCodeForm;

// The Win32 front end of the desktop session: the application's hidden tool window, the main
// window with its log and tray icon, the QR window and the message loop. Lives on the UI thread.
class Win32DesktopShell final : private IDesktopFrontEnd, public DesktopSession {
public:
    Win32DesktopShell(ILocalAddresses& addresses, Options options);
    ~Win32DesktopShell() override;

    THideForm& HideForm() { return *hideForm_; }
    TQrCodeForm& QrCodeForm() { return *qrForm_; }

private:
    ILog& MainWindowLog() override;
    IQrWindowControl& QrWindowControl() override;
    void ShowTrayIcon() override;
    void ShowMainWindow() override;
    void MainWindowCreated() override;
    void ArmStartupTimer(int intervalMs) override;
    void StopStartupTimer() override;
    void ShowQrWindow() override;
    void CloseQrWindowIfVisible() override;
    void RefreshQrWindow() override;
    void ShowPairingItems(const PairingMenuState& state) override;
    void ShowMessageDlg(const std::string& text, TMsgDlgType type) override;
    void RaiseMessageDlg() override;
    void QuitLoop(int exitCode) override;
    void RunLoop() override;

    Win32UiSync sync_;
    HWND appWindow_ = nullptr;
    Win32DialogContext dialogs_;
    std::unique_ptr<THideForm> hideForm_;
    std::unique_ptr<TQrCodeForm> qrForm_;
};

}  // namespace velquor
