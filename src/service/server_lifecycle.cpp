/*
 * Starts and stops the HTTP server at creation, exit and power events, and remembers how the last
 * start went. StartHttpServer keeps the outcome in two atomics, the port in use and the failure
 * stage; AnswerHandOff reads the stage and ActOnHandOff turns the answer into a window or nothing.
 * Start and stop return early when the server is already in the wanted state.
 */
#include "service/server_lifecycle.h"

#include <utility>

namespace velquor {

ServerLifecycle::ServerLifecycle(IHttpServer& server, ILog& log, std::uint16_t port, bool noQr,
                                 ServerLifecycleHooks hooks)
    : server_(server),
      log_(log),
      port_(port),
      noQr_(noQr),
      hooks_(std::move(hooks)),
      currentPort_(port) {}

void ServerLifecycle::StartHttpServer() {
    if (server_.Active()) {
        return;
    }
    try {
        server_.Activate(port_);
        const std::uint16_t bound = server_.BoundPort();
        // A configured 0 is replaced by the port the server reports, say 49152; if it reports 0,
        // the configured value stays.
        currentPort_ = bound != 0 ? bound : port_;
        startFailure_ = StartFailure::None;
        log_.WriteLog("Start HttpServer Port=" + std::to_string(currentPort_.load()));
        if (!noQr_ && hooks_.armStartupTimer) {
            hooks_.armStartupTimer();
        }
    } catch (...) {
        // The exception's own message is for nobody: the user learns the port, nothing else.
        startFailure_ = StartFailure::Reporting;
        // The stage is Reporting throughout this blocking call, so a hand-off that arrives while
        // the box is open raises it.
        if (hooks_.reportStartFailure) {
            // The report returns once the box has been dismissed.
            hooks_.reportStartFailure(StartFailureText(port_));
        }
        startFailure_ = StartFailure::Reported;
    }
}

HandOffAnswer ServerLifecycle::AnswerHandOff() const {
    switch (startFailure_.load()) {
        case StartFailure::None:
            return HandOffAnswer::ShowQrWindow;
        case StartFailure::Reporting:
            return HandOffAnswer::RaiseErrorBox;
        case StartFailure::Reported:
            return HandOffAnswer::Nothing;
    }
    return HandOffAnswer::ShowQrWindow;
}

void ServerLifecycle::StopHttpServer() {
    if (!server_.Active()) {
        return;
    }
    server_.Deactivate(hooks_.pump);
    log_.WriteLog("Stop HttpServer");
}

void ServerLifecycle::StartupTimer1Timer() {
    // The timer may fire after a suspend has stopped the server; the QR window then stays away.
    if (server_.Active() && hooks_.showQrWindow) {
        hooks_.showQrWindow();
    }
}

void ServerLifecycle::OnPowerEvent(PowerEvent event) {
    switch (event) {
        case PowerEvent::Suspend:
            log_.WriteLog("System Suspend.");
            StopHttpServer();
            break;
        case PowerEvent::Standby:
            log_.WriteLog("System Standby.");
            StopHttpServer();
            break;
        case PowerEvent::Resume:
            // A resume takes the same path as the first start: success arms the timer again unless
            // noQr_ is set, and failure is reported.
            log_.WriteLog("System Resum Suspend.");
            StartHttpServer();
            break;
    }
}

std::string StartFailureText(std::uint16_t port) {
    return "Could not start the http server.\r\nport=" + std::to_string(port);
}

void ActOnHandOff(const ServerLifecycle* lifecycle, bool runEnded, const HandOffActions& actions) {
    actions.writeLog("Receive DDE.");
    // The flag decides only without a lifecycle; otherwise the lifecycle's answer replaces this
    // one.
    auto answer = runEnded ? HandOffAnswer::Nothing : HandOffAnswer::ShowQrWindow;
    if (lifecycle != nullptr) {
        answer = lifecycle->AnswerHandOff();
    }
    switch (answer) {
        case HandOffAnswer::ShowQrWindow:
            actions.showQrWindow();
            break;
        case HandOffAnswer::RaiseErrorBox:
            actions.raiseErrorBox();
            break;
        case HandOffAnswer::Nothing:
            break;
    }
}

}  // namespace velquor
