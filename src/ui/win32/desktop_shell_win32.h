#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "api/qr_window.h"
#include "common/log.h"
#include "http/handler.h"
#include "platform/local_addresses.h"
#include "platform/power_events.h"
#include "service/serial_worker.h"
#include "ui/win32/message_dlg_win32.h"
#include "ui/win32/ui_sync_win32.h"

namespace velquor {

class THideForm;
class TQrCodeForm;
class ServerLifecycle;

// The Win32 program around the server: the application's hidden tool window, the main window
// with its log and tray icon, the QR window; starts the server, runs the message loop and tears
// everything down in the reverse order. Lives on the UI thread.
class Win32DesktopShell {
public:
    struct Options {
        bool debugMode = false;
        bool noQr = false;
        std::uint16_t port = 80;
    };

    Win32DesktopShell(ILocalAddresses& addresses, Options options);
    ~Win32DesktopShell();
    Win32DesktopShell(const Win32DesktopShell&) = delete;
    Win32DesktopShell& operator=(const Win32DesktopShell&) = delete;

    ILog& Log();
    IQrWindowControl& QrWindow();

    // Starts the server, runs until the program is asked to end, stops the server; returns the
    // exit code (0, or 1 after a failed start). Power events may be null.
    int Run(IHttpServer& server, IPowerEvents* powerEvents);
    // Ends the message loop at its next turn, also when asked before the loop runs.
    void RequestExit(int exitCode);
    // A second start handed over to this instance; callable from any thread. The UI thread then
    // shows the QR window, or after a failed start brings its error box forward.
    void PostHandOff();

    THideForm& HideForm() { return *hideForm_; }
    TQrCodeForm& QrCodeForm() { return *qrForm_; }

private:
    void VelquorExecuteMacro();
    void ShowAbout();
    // The port that the URL names; see ServerLifecycle::CurrentPort.
    std::uint16_t CurrentPort() const;

    ILocalAddresses& addresses_;
    Options options_;
    Win32UiSync sync_;
    HWND appWindow_ = nullptr;
    Win32DialogContext dialogs_;
    std::unique_ptr<THideForm> hideForm_;
    std::unique_ptr<TQrCodeForm> qrForm_;
    std::function<void()> startupTimer_;
    SerialWorker powerWorker_;
    const ServerLifecycle* lifecycle_ = nullptr;  // while Run runs
    bool runEnded_ = false;
    int exitCode_ = 0;
};

}  // namespace velquor
