#pragma once

#include <QTimer>

#include <memory>
#include <string>

#include "ui/logic/desktop_session.h"
#include "ui/logic/front_end_over_windows.h"
#include "ui/message_dlg.h"
#include "ui/ui_sync.h"

namespace velquor {

class THideForm;
class TQrCodeForm;
class StopSignals;

// The Qt front end of the desktop session: the main window with its log and tray icon, the QR
// window, the start-up timer and Qt's event loop. Lives on the UI thread, inside a
// QApplication.
class QtDesktopShell final : private FrontEndOverWindows, public DesktopSession {
public:
    QtDesktopShell(ILocalAddresses& addresses, Options options);
    ~QtDesktopShell() override;

    THideForm& HideForm() { return *hideForm_; }
    TQrCodeForm& QrCodeForm() { return *qrForm_; }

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

    void GiveTheQrWindowAMenu();

    // The session, a base, keeps a reference to the call queue before it is made; it uses it only
    // once this shell's constructor runs, and not from its own destructor.
    UiSync sync_;
    DialogContext dialogs_;
    std::unique_ptr<THideForm> hideForm_;
    std::unique_ptr<TQrCodeForm> qrForm_;
    QTimer startupTimer_;
    std::unique_ptr<StopSignals> stopSignals_;
};

}  // namespace velquor
