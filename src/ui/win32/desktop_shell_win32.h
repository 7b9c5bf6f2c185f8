#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "ui/logic/desktop_front_end.h"
#include "ui/logic/desktop_session.h"
#include "ui/win32/message_dlg_win32.h"
#include "ui/win32/ui_sync_win32.h"

namespace velquor {

class THideForm;
class TQrCodeForm;

// The Win32 front end of the desktop session: the application's hidden tool window, the main
// window with its log and tray icon, the QR window and the message loop. Lives on the UI thread.
class DesktopShell final : public DesktopSession {
public:
    DesktopShell(ILocalAddresses& addresses, Options options);
    ~DesktopShell() override;

private:
    friend class DesktopFrontEnd;

    // The session, a base, keeps a reference to it before it is made; it calls it only once this
    // shell's constructor runs, and not from its own destructor.
    DesktopFrontEnd frontEnd_{*this};
    Win32UiSync sync_;
    HWND appWindow_ = nullptr;
    Win32DialogContext dialogs_;
    std::unique_ptr<THideForm> hideForm_;
    std::unique_ptr<TQrCodeForm> qrForm_;
};

}  // namespace velquor
