#pragma once

#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "api/qr_window.h"
#include "common/log.h"
#include "http/handler.h"
#include "platform/local_addresses.h"
#include "platform/power_events.h"
#include "service/serial_worker.h"
#include "ui/message_dlg.h"
#include "ui/ui_sync.h"

namespace velquor {

class THideForm;
class TQrCodeForm;
class StopSignals;
class ServerLifecycle;

// The desktop program around the server: builds the main window with its log and tray icon and
// the QR window, starts the server, runs the message loop, and tears everything down in the
// reverse order. Lives on the UI thread, inside a QApplication.
class DesktopShell {
public:
    struct Options {
        bool debugMode = false;
        bool noQr = false;
        std::uint16_t port = 80;
    };

    DesktopShell(ILocalAddresses& addresses, Options options);
    ~DesktopShell();
    DesktopShell(const DesktopShell&) = delete;
    DesktopShell& operator=(const DesktopShell&) = delete;

    // What request handling writes to and changes.
    ILog& Log();
    IQrWindowControl& QrWindow();

    // Starts the server, runs until the program is asked to end, stops the server; returns the
    // exit code (0, or 1 after a failed start). Power events may be null.
    int Run(IHttpServer& server, IPowerEvents* powerEvents);

    // Ends the message loop at its next turn, also when asked before the loop runs.
    void RequestExit(int exitCode);

    // A second start handed over to this instance. Callable from any thread; returns at once
    // and leaves the work (log "Receive DDE.", show the QR window, or after a failed start
    // bring its error box forward) to the UI thread.
    void PostHandOff();
    void VelquorExecuteMacro();

    // Called on the UI thread when the user asks for the URL (tray click, "URL..."), before the
    // QR window shows: a moment the user chose, unlike a request from the network.
    void OnUserAsksForUrl(std::function<void()> hook) { urlHook_ = std::move(hook); }

    THideForm& HideForm() { return *hideForm_; }
    TQrCodeForm& QrCodeForm() { return *qrForm_; }

private:
    void ShowAbout();
    void PrintConnectionHint();
    // The port that the URL names; see ServerLifecycle::CurrentPort.
    std::uint16_t CurrentPort() const;

    ILocalAddresses& addresses_;
    Options options_;
    UiSync sync_;
    DialogContext dialogs_;
    std::unique_ptr<THideForm> hideForm_;
    std::unique_ptr<TQrCodeForm> qrForm_;
    QTimer startupTimer_;
    std::unique_ptr<StopSignals> stopSignals_;
    SerialWorker powerWorker_;
    const ServerLifecycle* lifecycle_ = nullptr;  // while Run runs
    bool runEnded_ = false;
    std::function<void()> urlHook_;
    int exitCode_ = 0;
};

}  // namespace velquor
