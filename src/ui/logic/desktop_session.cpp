/*
 * Takes the program from start to stop around one server, while the front end supplies windows,
 * dialogs and the message loop. Run keeps a ServerLifecycle on its own stack, starts the server,
 * stays in the loop until it is asked to quit, and then stops everything in a fixed order. Work
 * from other threads reaches the windows through ui_, and power events go to a worker instead. The
 * handlers share lifecycle_, which is null outside Run, so each use must allow for that.
 */
#include "ui/logic/desktop_session.h"

#include <exception>
#include <iostream>
#include <utility>

#include "api/pairing_key.h"
#include "common/address.h"
#include "common/program_message.h"
#include "platform/factory.h"
#include "service/server_lifecycle.h"
#include "ui/logic/about.h"
#include "ui/logic/connection_address.h"
#include "ui/logic/half_blocks.h"
#include "ui/logic/qr_bitmap.h"
#include "ui/logic/qr_window_logic.h"

namespace velquor {

DesktopSession::DesktopSession(IDesktopFrontEnd& frontEnd, UiCallQueue& ui,
                               ILocalAddresses& addresses, Options options)
    : frontEnd_(frontEnd),
      ui_(ui),
      addresses_(addresses),
      options_(options),
      pairingMenu_(options.pairing,
                   {[this](const PairingMenuState& state) { frontEnd_.ShowPairingItems(state); },
                    [this] { frontEnd_.RefreshQrWindow(); },
                    [this](const std::string& text) { ReportPairingProblem(text); }}) {}

DesktopSession::~DesktopSession() {
    EndSession();
}

void DesktopSession::EndSession() {
    // A shell ends the session in its own destructor, before its call queue goes; this class's
    // destructor then runs after that queue is gone and must not touch it again.
    if (sessionEnded_) {
        return;
    }
    sessionEnded_ = true;
    // The queue shuts down before the worker closes: a power job that waits for the UI thread is
    // let go first, otherwise Close could wait for it forever.
    ui_.BeginShutdown();
    powerWorker_.Close();
}

std::string DesktopSession::TitleAddress() const {
    try {
        return GetIpAddress(addresses_);
    } catch (const std::exception&) {
        return {};
    }
}

// Unlike TitleAddress, this lets a failure to list the addresses reach the caller.
std::string DesktopSession::Url() const {
    return GetUrl(addresses_, CurrentPort(), PairingUrlKey());
}

std::string DesktopSession::LocalUrl() const {
    return LocalNameUrl(options_.localName, CurrentPort(), PairingUrlKey());
}

std::string DesktopSession::PairingUrlKey() const {
    return options_.pairing != nullptr ? options_.pairing->UrlKey() : std::string();
}

// The dialog comes last because it blocks until dismissed; by then the problem is already told and
// logged. A text "key not saved" is shown as "Key not saved.".
void DesktopSession::ReportPairingProblem(const std::string& text) {
    TellUser(text);
    if (frontEnd_.MainWindowLog().GateOpen()) {
        frontEnd_.MainWindowLog().WriteLog(text);
    }
    std::string sentence = text;
    // Only an ASCII lower-case first letter is raised; an empty text or any other first character
    // stays as it is.
    if (!sentence.empty() && sentence.front() >= 'a' && sentence.front() <= 'z') {
        sentence.front() = static_cast<char>(sentence.front() - 'a' + 'A');
    }
    frontEnd_.ShowMessageDlg(sentence + ".", TMsgDlgType::mtWarning);
}

std::uint16_t DesktopSession::CurrentPort() const {
    return lifecycle_ != nullptr ? lifecycle_->CurrentPort() : options_.port;
}

// Run returns the code kept here, so of several requests the last one counts.
void DesktopSession::RequestExit(int exitCode) {
    exitCode_ = exitCode;
    frontEnd_.QuitLoop(exitCode);
}

void DesktopSession::PostHandOff() {
    ui_.Post([this] { VelquorExecuteMacro(); });
}

// A null lifecycle_ alone could mean that Run has not begun or that it is over; runEnded_ tells
// the two apart.
void DesktopSession::VelquorExecuteMacro() {
    ActOnHandOff(lifecycle_, runEnded_,
                 {[this](const std::string& line) { frontEnd_.MainWindowLog().WriteLog(line); },
                  [this] { frontEnd_.ShowQrWindow(); }, [this] { frontEnd_.RaiseMessageDlg(); }});
}

void DesktopSession::PostToUi(std::function<void()> operation) {
    ui_.Post(std::move(operation));
}

void DesktopSession::UserAsksForUrl() {
    if (urlHook_) {
        urlHook_();
    }
    frontEnd_.ShowQrWindow();
}

void DesktopSession::ShowError(const std::string& text) {
    frontEnd_.ShowMessageDlg(text, TMsgDlgType::mtError);
}

// A timer that fires while no Run is active does nothing.
void DesktopSession::StartupTimer1Timer() {
    if (lifecycle_ != nullptr) {
        lifecycle_->StartupTimer1Timer();
    }
}

void DesktopSession::ShowAbout() {
    frontEnd_.ShowMessageDlg(BuildAboutText(GetExeFileVersion()), TMsgDlgType::mtInformation);
}

void DesktopSession::PrintConnectionHint() {
    const std::uint16_t port = CurrentPort();
    const std::string key = PairingUrlKey();
    std::string url;
    try {
        // A failed listing is treated like an empty one: the URL gets no address, and the check
        // below handles both cases alike.
        url = GetUrl(addresses_, port, key);
    } catch (const std::exception&) {
        url = WithPairingKey(BuildUrl("", port), key);
    }
    if (!UrlHasAddress(url)) {
        std::cout
            << "No private network address yet; the QR window shows the URL once there is one.\n"
            << "On this computer, open " << WithPairingKey(BuildUrl("127.0.0.1", port), key)
            << std::endl;
        return;
    }
    std::cout << "Open " << url << " on your phone (same network):\n"
              << RenderHalfBlocks(MakeQrBitmap(url), HalfBlockInk::LightModules);
    if (const std::string hint = LocalNameHint(LocalUrl()); !hint.empty()) {
        std::cout << hint << '\n';
    }
    std::cout << std::flush;
}

int DesktopSession::Run(IHttpServer& server, IPowerEvents* powerEvents) {
    ServerLifecycle lifecycle(
        server, frontEnd_.MainWindowLog(), options_.port, options_.noQr,
        ServerLifecycleHooks{[this] {
                                 ui_.CallWithoutBound([this] {
                                     frontEnd_.ArmStartupTimer(ServerLifecycle::kStartupDelayMs);
                                 });
                             },
                             [this] { ui_.CallWithoutBound([this] { frontEnd_.ShowQrWindow(); }); },
                             [this](const std::string& text) {
                                 // The text is captured by reference, so this call must not return
                                 // while the lambda can still use it. The error box is modal, so
                                 // the exit with code 1 is requested only after the user has
                                 // dismissed it.
                                 ui_.CallWithoutBound([&] {
                                     frontEnd_.ShowMessageDlg(text, TMsgDlgType::mtError);
                                     RequestExit(1);
                                 });
                             },
                             [this] { ui_.ServePending(); }});
    // Set before the server starts, so that the timer, the hand-offs and CurrentPort already see
    // this lifecycle. It points at a local of Run and must be cleared before Run returns.
    lifecycle_ = &lifecycle;

    pairingMenu_.Show();
    frontEnd_.ShowTrayIcon();
    if (powerEvents != nullptr) {
        // The notice may arrive on the UI thread or on one of the system's; the stop it causes
        // waits for connections that may wait for the UI thread, so it runs on the worker.
        // The source may hold the system back until `done`: logind sleeps only once the server
        // has stopped.
        powerEvents->Start([this, &lifecycle](PowerEvent event, PowerEventDone done) {
            // The job borrows the local lifecycle, which holds because the worker is closed below
            // before Run returns. `done` is moved into the job and called only after the event has
            // been handled.
            powerWorker_.Post([&lifecycle, event, done = std::move(done)] {
                lifecycle.OnPowerEvent(event);
                done();
            });
        });
    }

    // A failed start does not leave Run here: the failure hook asks the loop to quit, and the
    // whole stop sequence below still runs.
    lifecycle.StartHttpServer();
    frontEnd_.MainWindowCreated();
    // The hint is printed at this point or not at all; a server that becomes active later, during
    // the loop, prints none.
    if (server.Active()) {
        PrintConnectionHint();
    }
    if (options_.debugMode) {
        frontEnd_.ShowMainWindow();
    }

    frontEnd_.RunLoop();

    frontEnd_.CloseQrWindowIfVisible();
    // The source stops first, so that it posts no new job to the worker that is about to close.
    if (powerEvents != nullptr) {
        powerEvents->Stop();
    }
    // From here a thread that would wait for the UI thread returns at once, so neither the
    // power worker nor a connection can hold up the stop below.
    ui_.BeginShutdown();
    powerWorker_.Close();
    lifecycle.StopHttpServer();
    frontEnd_.StopStartupTimer();
    // From here CurrentPort falls back to the port in the options, and runEnded_ marks later
    // hand-offs as coming after the run.
    lifecycle_ = nullptr;
    runEnded_ = true;
    return exitCode_;
}

}  // namespace velquor
