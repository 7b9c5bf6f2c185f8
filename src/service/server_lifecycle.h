#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "common/log.h"
#include "http/handler.h"
#include "platform/power_events.h"

namespace velquor {

// What the lifecycle needs of the desktop front end. Each hook reaches the UI thread by itself
// (at once when called there, else through a synchronised call) so that the lifecycle may run
// on the UI thread at creation and exit and on a worker for power events.
struct ServerLifecycleHooks {
    // Arms the 2000 ms one-shot start-up timer; an armed timer keeps its count.
    std::function<void()> armStartupTimer;
    std::function<void()> showQrWindow;
    // Shows the error box with the text and then ends the program with exit code 1; returns once
    // the box has been dismissed.
    std::function<void(const std::string& text)> reportStartFailure;
    // Called repeatedly while a stop waits for the connections; on the UI thread it serves the
    // synchronised calls that those connections wait for.
    std::function<void()> pump;
};

// What a hand-off from a second start brings to the front.
enum class HandOffAnswer {
    ShowQrWindow,
    RaiseErrorBox,  // the last start failed and its error box is still open
    Nothing,        // the last start failed and its error box has been dismissed
};

// When the HTTP server listens: started at creation, stopped at exit, stopped on suspend and
// standby, started again on resume.
class ServerLifecycle {
public:
    static constexpr int kStartupDelayMs = 2000;

    ServerLifecycle(IHttpServer& server, ILog& log, std::uint16_t port, bool noQr,
                    ServerLifecycleHooks hooks);

    void StartHttpServer();
    void StopHttpServer();
    void StartupTimer1Timer();
    // Logs the event, then stops the server on suspend and standby and starts it on resume.
    void OnPowerEvent(PowerEvent event);

    // The port as configured; 0 lets the system pick one at every start.
    std::uint16_t Port() const { return port_; }
    // The port that the URL names: the one listened on since the last start (it may change at
    // a restart after resume when the configured one is 0), the configured one before any
    // start. Callable from any thread.
    std::uint16_t CurrentPort() const { return currentPort_.load(); }

    // After a failed start, until a start succeeds, the QR window would offer a URL that nothing
    // serves: the user who starts the program again needs the error box instead, and nothing
    // once it has been dismissed (the program is ending). Callable from any thread.
    HandOffAnswer AnswerHandOff() const;

private:
    enum class StartFailure { None, Reporting, Reported };

    IHttpServer& server_;
    ILog& log_;
    std::uint16_t port_;
    bool noQr_;
    ServerLifecycleHooks hooks_;
    std::atomic<std::uint16_t> currentPort_;
    // Set on whichever thread starts the server, read on the UI thread.
    std::atomic<StartFailure> startFailure_{StartFailure::None};
};

// The error box's text for a start that failed: two lines joined by CR LF.
std::string StartFailureText(std::uint16_t port);

// What a hand-off from a second start does, the same in every front end: the log line, then
// whichever window tells the truth about the server. `lifecycle` is null outside the front end's
// run: before it nothing has failed yet, after it the server is gone for good.
struct HandOffActions {
    std::function<void(const std::string& line)> writeLog;
    std::function<void()> showQrWindow;
    std::function<void()> raiseErrorBox;
};
void ActOnHandOff(const ServerLifecycle* lifecycle, bool runEnded, const HandOffActions& actions);

}  // namespace velquor
