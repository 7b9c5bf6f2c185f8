#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "api/qr_window.h"
#include "common/log.h"
#include "common/worker_pool.h"
#include "http/handler.h"
#include "platform/local_addresses.h"
#include "platform/power_events.h"
#include "ui/logic/dialog_rules.h"
#include "ui/logic/pairing_menu.h"
#include "ui/logic/ui_call_queue.h"

namespace velquor {

class PairingKey;
class ServerLifecycle;

// What the desktop session asks of a toolkit's front end: its windows, its timer, its loop.
// Everything here is called on the UI thread.
class IDesktopFrontEnd {
public:
    virtual ~IDesktopFrontEnd() = default;

    // The main window's log and the QR window, which request handling uses from any thread.
    virtual ILog& MainWindowLog() = 0;
    virtual IQrWindowControl& QrWindowControl() = 0;

    virtual void ShowTrayIcon() = 0;
    virtual void ShowMainWindow() = 0;
    // From now on dialogs may centre over the main window (when it is shown).
    virtual void MainWindowCreated() = 0;
    // The one-shot start-up timer: the front end calls DesktopSession::StartupTimer1Timer when
    // it fires. An armed timer keeps its count.
    virtual void ArmStartupTimer(int intervalMs) = 0;
    virtual void StopStartupTimer() = 0;
    // Hidden: shown, placed and refreshed; visible: brought to the front.
    virtual void ShowQrWindow() = 0;
    virtual void CloseQrWindowIfVisible() = 0;
    // The phone's address changed: a visible QR window shows the new one now.
    virtual void RefreshQrWindow() = 0;
    // The tray menu's pairing items show this state from now on.
    virtual void ShowPairingItems(const PairingMenuState& state) = 0;
    // A modal message box centred as MessageDlgCenter centres it; returns once dismissed.
    virtual void ShowMessageDlg(const std::string& text, TMsgDlgType type) = 0;
    // Brings the open message box forward; nothing when none is open.
    virtual void RaiseMessageDlg() = 0;
    // Ends the loop at its next turn, also when asked before it runs.
    virtual void QuitLoop(int exitCode) = 0;
    // Runs the message loop until QuitLoop; then the loop's own helpers are gone.
    virtual void RunLoop() = 0;
};

// The desktop program around the server, the same for every toolkit: the start and stop order,
// the power events on a worker of their own, the start-up timer, the hand-off of a second
// start, the About and error boxes. A toolkit's shell derives from it and gives it its front end.
class DesktopSession {
public:
    struct Options {
        bool debugMode = false;
        bool noQr = false;
        std::uint16_t port = 80;
        // The pairing key that the URL carries and the tray menu manages; none: no pairing.
        PairingKey* pairing = nullptr;
        // Where the front end hears of a stop signal (SIGTERM), called on a thread of its own
        // before the loop is asked to end: gives back held input at once, however busy the
        // UI thread is. None: nothing to give back.
        std::function<void()> releaseInput{};
        // The multicast DNS name announced for this computer ("mypc.local"); none: "".
        std::string localName{};
    };

    DesktopSession(IDesktopFrontEnd& frontEnd, UiCallQueue& ui, ILocalAddresses& addresses,
                   Options options);
    virtual ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    ILog& Log() { return frontEnd_.MainWindowLog(); }
    IQrWindowControl& QrWindow() { return frontEnd_.QrWindowControl(); }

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
    // Runs the operation on the UI thread in turn with the hand-offs, or never once the session
    // ends. Callable from any thread; returns at once.
    void PostToUi(std::function<void()> operation);

    // Called on the UI thread when the user asks for the URL (tray click, "URL..."), before the
    // QR window shows: a moment the user chose, unlike a request from the network.
    void OnUserAsksForUrl(std::function<void()> hook) { urlHook_ = std::move(hook); }

    // Handlers of the front end, on the UI thread.
    void StartupTimer1Timer();
    void ShowAbout();
    // The tray's click and its "URL...".
    void UserAsksForUrl();
    // The tray menu's "Require &pairing key" and "&New pairing key".
    PairingMenu& PairingItems() { return pairingMenu_; }
    // An error box of the program's own, centred as MessageDlgCenter centres it; returns once
    // dismissed. Also before Run, when there is no main window yet.
    void ShowError(const std::string& text);

    // The URL that the QR window shows; callable from the UI thread at any time.
    std::string Url() const;
    // The same page under the computer's multicast DNS name; "" when none was announced.
    std::string LocalUrl() const;
    // The address of the title: asked once, at creation; empty when the list fails.
    std::string TitleAddress() const;

protected:
    // Called first by the derived shell's destructor: from here no thread waits for the UI
    // thread and the power worker has ended, so the windows can go.
    void EndSession();

private:
    void PrintConnectionHint();
    std::string PairingUrlKey() const;
    void ReportPairingProblem(const std::string& text);
    // The port that the URL names; see ServerLifecycle::CurrentPort.
    std::uint16_t CurrentPort() const;

    IDesktopFrontEnd& frontEnd_;
    UiCallQueue& ui_;
    ILocalAddresses& addresses_;
    Options options_;
    WorkerPool powerWorker_{1};
    ServerLifecycle* lifecycle_ = nullptr;  // while Run runs
    bool runEnded_ = false;
    bool sessionEnded_ = false;
    std::function<void()> urlHook_;
    PairingMenu pairingMenu_;
    int exitCode_ = 0;
};

// The toolkit's application object and process settings, alive while the program runs; made
// before any window.
class IToolkit {
public:
    virtual ~IToolkit() = default;
};

// Each front end defines these two; the program links exactly one.
std::unique_ptr<IToolkit> StartToolkit(int& argc, char** argv);
std::unique_ptr<DesktopSession> CreateDesktopShell(ILocalAddresses& addresses,
                                                   DesktopSession::Options options);

}  // namespace velquor
