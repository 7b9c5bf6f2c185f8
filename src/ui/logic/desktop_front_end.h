#pragma once

#include <string>

#include "ui/logic/desktop_session.h"
#include "ui/logic/main_window.h"
#include "ui/logic/qr_window_controller.h"

namespace velquor {

class DesktopShell;

// The front end that a toolkit's DesktopShell hands its session: the one list of what the
// session asks of a toolkit. What goes to the main window and the QR window is the same in
// every toolkit and written once, over the windows the shell hands in; the rest each toolkit
// defines over its own shell, and a program links exactly one toolkit.
class DesktopFrontEnd final : public IDesktopFrontEnd {
public:
    explicit DesktopFrontEnd(DesktopShell& shell) : shell_(shell) {}

    // Once the shell has made its windows, before the session asks for them.
    void SetWindows(IMainWindow& mainWindow, QrWindowController& qrWindow);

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

private:
    DesktopShell& shell_;
    IMainWindow* mainWindow_ = nullptr;
    QrWindowController* qrWindow_ = nullptr;
};

}  // namespace velquor
