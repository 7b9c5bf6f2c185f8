#pragma once

#include <string>

#include "ui/logic/desktop_session.h"

namespace velquor {

class DesktopShell;

// The front end that a toolkit's DesktopShell hands its session: the one list of what the
// session asks of a toolkit. Each toolkit defines these members over its own shell's windows,
// and a program links exactly one toolkit.
class DesktopFrontEnd final : public IDesktopFrontEnd {
public:
    explicit DesktopFrontEnd(DesktopShell& shell) : shell_(shell) {}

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
};

}  // namespace velquor
