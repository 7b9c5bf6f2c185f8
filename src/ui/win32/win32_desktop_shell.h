#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "ui/logic/desktop_session.h"
#include "ui/logic/front_end_over_windows.h"
#include "ui/win32/message_dlg_win32.h"
#include "ui/win32/ui_sync_win32.h"

namespace velquor {

class THideForm;
class TQrCodeForm;

// The Win32 front end of the desktop session: the application's hidden tool window, the main
// window with its log and tray icon, the QR window and the message loop. Lives on the UI thread.
class Win32DesktopShell final : private FrontEndOverWindows, public DesktopSession {
public:
    Win32DesktopShell(ILocalAddresses& addresses, Options options);
    ~Win32DesktopShell() override;

private:
    // IDesktopFrontEnd, beyond the windows' part.
    void ShowMainWindow() override;
    void MainWindowCreated() override;
    void ArmStartupTimer(int intervalMs) override;
    void StopStartupTimer() override;
    void ShowMessageDlg(const std::string& text, TMsgDlgType type) override;
    void RaiseMessageDlg() override;
    void QuitLoop(int exitCode) override;
    void RunLoop() override;

    // The session, a base, keeps a reference to the call queue before it is made; it uses it only
    // once this shell's constructor runs, and not from its own destructor.
    Win32UiSync sync_;
    HWND appWindow_ = nullptr;
    Win32DialogContext dialogs_;
    std::unique_ptr<THideForm> hideForm_;
    std::unique_ptr<TQrCodeForm> qrForm_;
};

}  // namespace velquor
