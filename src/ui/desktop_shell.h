#pragma once

#include <QTimer>

#include <memory>
#include <string>

#include "ui/logic/desktop_front_end.h"
#include "ui/logic/desktop_session.h"
#include "ui/message_dlg.h"
#include "ui/ui_sync.h"

namespace velquor {

class THideForm;
class TQrCodeForm;
class StopSignals;

// The Qt front end of the desktop session: the main window with its log and tray icon, the QR
// window, the start-up timer and Qt's event loop. Lives on the UI thread, inside a
// QApplication.
class DesktopShell final : public DesktopSession {
public:
    DesktopShell(ILocalAddresses& addresses, Options options);
    ~DesktopShell() override;

    THideForm& HideForm() { return *hideForm_; }
    TQrCodeForm& QrCodeForm() { return *qrForm_; }

private:
    friend class DesktopFrontEnd;

    void GiveTheQrWindowAMenu();

    // The session, a base, keeps a reference to it before it is made; it calls it only once this
    // shell's constructor runs, and not from its own destructor.
    DesktopFrontEnd frontEnd_{*this};
    UiSync sync_;
    DialogContext dialogs_;
    std::unique_ptr<THideForm> hideForm_;
    std::unique_ptr<TQrCodeForm> qrForm_;
    QTimer startupTimer_;
    std::unique_ptr<StopSignals> stopSignals_;
};

}  // namespace velquor
