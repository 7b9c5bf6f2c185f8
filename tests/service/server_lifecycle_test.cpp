/*
 * Tests how the lifecycle starts and stops the http server on request and on power events, and
 * what it logs, reports and shows as a result. FakeServer takes the place of the network side and
 * keeps the calls it gets, while Fixture turns the lifecycle's hooks into counters and lists. A
 * test makes a lifecycle, sends it starts, stops or power events, and compares log lines, ports
 * and counts. Further tests check the answer to a hand-off, and UiQueue serves to show that a stop
 * on the UI thread does not deadlock with connections waiting for that thread.
 */
#include "service/server_lifecycle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/fakes.h"

namespace velquor {
namespace {

using Lines = std::vector<std::string>;

class FakeServer final : public IHttpServer {
public:
    bool active = false;
    // Stays set until a test clears it: meanwhile each Activate throws, not just the next one.
    bool failNextActivate = false;
    std::vector<std::uint16_t> activations;
    int deactivations = 0;
    std::function<void(const std::function<void()>&)> onDeactivate;
    // The ports the system picks, one per start on port 0.
    std::deque<std::uint16_t> picked;
    std::uint16_t bound = 0;

    void Activate(std::uint16_t port) override {
        activations.push_back(port);
        if (failNextActivate) {
            throw std::runtime_error("address in use");
        }
        if (port == 0) {
            bound = picked.front();
            picked.pop_front();
        } else {
            bound = port;
        }
        active = true;
    }
    void Deactivate(const std::function<void()>& pump) override {
        ++deactivations;
        // The test's hook runs while the server still counts as active.
        if (onDeactivate) {
            onDeactivate(pump);
        }
        active = false;
    }
    bool Active() const override { return active; }
    // bound keeps its value after a stop, but a stopped server reports 0, so the lifecycle has to
    // remember the last port itself.
    std::uint16_t BoundPort() const override { return active ? bound : 0; }
};

// The hooks capture this, so a fixture must outlive the lifecycle it makes and must stay at its
// address.
struct Fixture {
    FakeServer server;
    testing::RecordingLog log;
    int armed = 0;
    int shown = 0;
    std::vector<std::string> failures;
    std::function<void()> pump;

    ServerLifecycle Make(std::uint16_t port = 8080, bool noQr = false) {
        return ServerLifecycle(
            server, log, port, noQr,
            ServerLifecycleHooks{[this] { ++armed; }, [this] { ++shown; },
                                 [this](const std::string& text) { failures.push_back(text); },
                                 [this] {
                                     // Looked up at each call, so a test can set pump after Make.
                                     if (pump) {
                                         pump();
                                     }
                                 }});
    }
};

TEST(ServerLifecycle, FollowsThePowerEventTable) {
    // Each row gives the state before one event and what must follow from it. armed and failures
    // are counts: a successful start gives 1 and 0, a failed one 0 and 1, and an event that starts
    // nothing 0 and 0.
    struct Case {
        const char* name;
        bool activeBefore;
        PowerEvent event;
        bool startFails;
        Lines lines;
        bool activeAfter;
        int armed;
        int failures;
    };
    const Case cases[] = {
        {"suspend while active",
         true,
         PowerEvent::Suspend,
         false,
         {"System Suspend.", "Stop HttpServer"},
         false,
         0,
         0},
        {"standby while active",
         true,
         PowerEvent::Standby,
         false,
         {"System Standby.", "Stop HttpServer"},
         false,
         0,
         0},
        {"suspend while inactive",
         false,
         PowerEvent::Suspend,
         false,
         {"System Suspend."},
         false,
         0,
         0},
        {"standby while inactive",
         false,
         PowerEvent::Standby,
         false,
         {"System Standby."},
         false,
         0,
         0},
        {"resume while inactive",
         false,
         PowerEvent::Resume,
         false,
         {"System Resum Suspend.", "Start HttpServer Port=8080"},
         true,
         1,
         0},
        {"resume, start fails",
         false,
         PowerEvent::Resume,
         true,
         {"System Resum Suspend."},
         false,
         0,
         1},
        {"resume while active",
         true,
         PowerEvent::Resume,
         false,
         {"System Resum Suspend."},
         true,
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        auto lifecycle = f.Make();
        // Set on the fake instead of through a start, which would itself write a log line and arm
        // the timer and so upset the counts.
        f.server.active = c.activeBefore;
        f.server.failNextActivate = c.startFails;
        lifecycle.OnPowerEvent(c.event);
        // A start line is due only after Activate has succeeded, which is why a failing resume
        // logs the event alone.
        EXPECT_EQ(f.log.Lines(), c.lines);
        EXPECT_EQ(f.server.active, c.activeAfter);
        EXPECT_EQ(f.armed, c.armed);
        EXPECT_EQ(f.failures.size(), static_cast<std::size_t>(c.failures));
        EXPECT_EQ(f.shown, 0) << "only the timer shows the window";
    }
}

TEST(ServerLifecycle, PortZeroNamesThePortTheSystemPickedAtEachStart) {
    Fixture f;
    f.server.picked = {40123, 40777};
    auto lifecycle = f.Make(0);
    EXPECT_EQ(lifecycle.CurrentPort(), 0) << "before a start there is only the configured port";
    lifecycle.StartHttpServer();
    EXPECT_EQ(lifecycle.CurrentPort(), 40123);
    // A restart after resume may get another port: the URL must follow it.
    lifecycle.OnPowerEvent(PowerEvent::Suspend);
    EXPECT_EQ(lifecycle.CurrentPort(), 40123) << "stopped: the last port is still the one shown";
    lifecycle.OnPowerEvent(PowerEvent::Resume);
    EXPECT_EQ(lifecycle.CurrentPort(), 40777);
    EXPECT_EQ(lifecycle.Port(), 0);
    // Both starts ask for port 0, not for the 40123 of the first run. The log names the picked
    // port, so its line can be written only after Activate.
    EXPECT_EQ(f.server.activations, (std::vector<std::uint16_t>{0, 0}));
    EXPECT_EQ(f.log.Lines(),
              (Lines{"Start HttpServer Port=40123", "System Suspend.", "Stop HttpServer",
                     "System Resum Suspend.", "Start HttpServer Port=40777"}));

    // A fixed port is the one listened on.
    Fixture fixed;
    auto fixedLifecycle = fixed.Make(8080);
    fixedLifecycle.StartHttpServer();
    EXPECT_EQ(fixedLifecycle.CurrentPort(), 8080);
}

TEST(ServerLifecycle, StartAndStopChangeNothingWhenAlreadyThere) {
    Fixture f;
    auto lifecycle = f.Make();
    lifecycle.StopHttpServer();
    EXPECT_EQ(f.server.deactivations, 0);
    lifecycle.StartHttpServer();
    lifecycle.StartHttpServer();
    EXPECT_EQ(f.server.activations.size(), 1u);
    // The second start never reaches the server, and it neither arms the timer again nor logs.
    EXPECT_EQ(f.armed, 1);
    lifecycle.StopHttpServer();
    lifecycle.StopHttpServer();
    EXPECT_EQ(f.server.deactivations, 1);
    EXPECT_EQ(f.log.Lines(), (Lines{"Start HttpServer Port=8080", "Stop HttpServer"}));
}

TEST(ServerLifecycle, SuspendThenStandbyStopsOnce) {
    Fixture f;
    auto lifecycle = f.Make(80);
    lifecycle.StartHttpServer();
    lifecycle.OnPowerEvent(PowerEvent::Suspend);
    // The server is already stopped, so standby adds its own log line but no second stop line.
    lifecycle.OnPowerEvent(PowerEvent::Standby);
    lifecycle.OnPowerEvent(PowerEvent::Resume);
    EXPECT_EQ(f.log.Lines(),
              (Lines{"Start HttpServer Port=80", "System Suspend.", "Stop HttpServer",
                     "System Standby.", "System Resum Suspend.", "Start HttpServer Port=80"}));
    EXPECT_EQ(f.server.activations, (std::vector<std::uint16_t>{80, 80}));
    EXPECT_EQ(f.armed, 2) << "every successful start arms the timer again";
}

TEST(ServerLifecycle, FailedStartReportsThePortAndLogsNothing) {
    Fixture f;
    auto lifecycle = f.Make(8080);
    f.server.failNextActivate = true;
    lifecycle.StartHttpServer();
    EXPECT_EQ(f.failures,
              (std::vector<std::string>{"Could not start the http server.\r\nport=8080"}));
    EXPECT_TRUE(f.log.Lines().empty());
    EXPECT_EQ(f.armed, 0);
    EXPECT_FALSE(f.server.active);
}

TEST(ServerLifecycle, FailureWhileLoggingOrArmingCountsAsAFailedStart) {
    class ThrowingLog final : public ILog {
    public:
        bool GateOpen() const override { return true; }
        void WriteLog(const std::string&) override { throw std::runtime_error("memo gone"); }
    };
    FakeServer server;
    ThrowingLog log;
    std::vector<std::string> failures;
    ServerLifecycle lifecycle(
        server, log, 0, false,
        {[] {}, [] {}, [&](const std::string& text) { failures.push_back(text); }, {}});
    lifecycle.StartHttpServer();
    EXPECT_EQ(failures, (std::vector<std::string>{"Could not start the http server.\r\nport=0"}));

    Fixture f;
    // Here the server starts and the log works, but the arming hook throws. The lifecycle reports
    // the same text as for a failed Activate, with its configured port, and lets no exception out
    // of StartHttpServer.
    ServerLifecycle arming(f.server, f.log, 65535, false,
                           {[] { throw std::runtime_error("no timer"); },
                            [] {},
                            [&](const std::string& text) { f.failures.push_back(text); },
                            {}});
    arming.StartHttpServer();
    EXPECT_EQ(f.failures,
              (std::vector<std::string>{"Could not start the http server.\r\nport=65535"}));
}

TEST(ServerLifecycle, NoQrNeverArmsTheTimer) {
    Fixture f;
    auto lifecycle = f.Make(8080, true);
    lifecycle.StartHttpServer();
    lifecycle.OnPowerEvent(PowerEvent::Suspend);
    lifecycle.OnPowerEvent(PowerEvent::Resume);
    EXPECT_EQ(f.armed, 0);
    EXPECT_TRUE(f.server.active);
}

TEST(ServerLifecycle, TimerShowsTheWindowOnlyWhileTheServerListens) {
    Fixture f;
    auto lifecycle = f.Make();
    lifecycle.StartHttpServer();
    // Called by hand in place of a real timer, so no time has to pass.
    lifecycle.StartupTimer1Timer();
    EXPECT_EQ(f.shown, 1);
    // A suspend within the two seconds: the timer still fires but shows nothing.
    lifecycle.OnPowerEvent(PowerEvent::Suspend);
    lifecycle.StartupTimer1Timer();
    EXPECT_EQ(f.shown, 1);
}

// Each case runs its steps in order on a new lifecycle. With a failed start and then a good
// resume, the hook records RaiseErrorBox once during the first step, and the final answer is
// ShowQrWindow. Without the resume the final answer is Nothing, because the box has been dismissed
// and no server listens.
TEST(ServerLifecycle, HandOffsBringTheErrorBoxNotADeadUrlAfterAFailedStart) {
    enum class Step { Start, FailedStart, Suspend, Resume, FailedResume };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // What a hand-off gets while each failure's box is open, then after the last step.
        std::vector<HandOffAnswer> whileBoxOpen;
        HandOffAnswer after;
    };
    using A = HandOffAnswer;
    const Case cases[] = {
        {"before any start", {}, {}, A::ShowQrWindow},
        {"after a start", {Step::Start}, {}, A::ShowQrWindow},
        {"after a failed start", {Step::FailedStart}, {A::RaiseErrorBox}, A::Nothing},
        // A suspended server comes back on resume by itself.
        {"while suspended", {Step::Start, Step::Suspend}, {}, A::ShowQrWindow},
        {"after a failed restart on resume",
         {Step::Start, Step::Suspend, Step::FailedResume},
         {A::RaiseErrorBox},
         A::Nothing},
        {"after a failed start and a successful resume",
         {Step::FailedStart, Step::Resume},
         {A::RaiseErrorBox},
         A::ShowQrWindow},
        {"after two failed restarts",
         {Step::Start, Step::Suspend, Step::FailedResume, Step::FailedResume},
         {A::RaiseErrorBox, A::RaiseErrorBox},
         A::Nothing},
        {"suspended again after a good resume",
         {Step::FailedStart, Step::Resume, Step::Suspend},
         {A::RaiseErrorBox},
         A::ShowQrWindow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server;
        testing::RecordingLog log;
        std::vector<HandOffAnswer> whileBoxOpen;
        // The failure hook has to ask the very lifecycle it is passed to, which does not exist yet
        // when the hook is written. It goes through this pointer, which must be set before a step
        // can fail.
        const ServerLifecycle* self = nullptr;
        ServerLifecycle lifecycle(
            server, log, 8080, false,
            {[] {},
             [] {},
             [&](const std::string&) { whileBoxOpen.push_back(self->AnswerHandOff()); },
             {}});
        self = &lifecycle;
        for (const Step step : c.steps) {
            // Set afresh for each step, so a failure does not carry over. Start and FailedStart
            // make the same call below and differ only in this flag, as do Resume and
            // FailedResume.
            server.failNextActivate = step == Step::FailedStart || step == Step::FailedResume;
            switch (step) {
                case Step::Start:
                case Step::FailedStart:
                    lifecycle.StartHttpServer();
                    break;
                case Step::Suspend:
                    lifecycle.OnPowerEvent(PowerEvent::Suspend);
                    break;
                case Step::Resume:
                case Step::FailedResume:
                    lifecycle.OnPowerEvent(PowerEvent::Resume);
                    break;
            }
        }
        EXPECT_EQ(whileBoxOpen, c.whileBoxOpen);
        EXPECT_EQ(lifecycle.AnswerHandOff(), c.after);
    }
}

// Outside the front end's run there is no lifecycle to ask: before it nothing has failed, after
// it nothing serves. Every hand-off is logged whatever it then does.
TEST(ActOnHandOff, LogsThenActsOnTheLifecycleOrTheRunsEnd) {
    FakeServer server;
    testing::RecordingLog log;
    const ServerLifecycle* self = nullptr;
    std::vector<std::string> actions;
    // Each action adds one entry, so the lists below show which actions ran and that the log entry
    // came first.
    const HandOffActions record{[&](const std::string& line) { actions.push_back("log " + line); },
                                [&] { actions.push_back("qr"); },
                                [&] { actions.push_back("box"); }};
    // The failure hook makes a hand-off arrive in the middle of a failing start, the moment at
    // which the box has to be raised.
    ServerLifecycle lifecycle(
        server, log, 8080, false,
        {[] {}, [] {}, [&](const std::string&) { ActOnHandOff(self, false, record); }, {}});

    ActOnHandOff(nullptr, false, record);
    EXPECT_EQ(actions, (std::vector<std::string>{"log Receive DDE.", "qr"}));
    actions.clear();
    // With no lifecycle the second argument decides: false shows the window, while true, for a run
    // that has ended, leaves only the log entry.
    ActOnHandOff(nullptr, true, record);
    EXPECT_EQ(actions, (std::vector<std::string>{"log Receive DDE."}));

    // A failed start: its box is open while reportStartFailure runs, dismissed after.
    self = &lifecycle;
    actions.clear();
    server.failNextActivate = true;
    lifecycle.StartHttpServer();
    EXPECT_EQ(actions, (std::vector<std::string>{"log Receive DDE.", "box"}));
    actions.clear();
    // The failed start has returned, so the answer is now Nothing and only the log entry is left.
    ActOnHandOff(self, false, record);
    EXPECT_EQ(actions, (std::vector<std::string>{"log Receive DDE."}));
}

// A stand-in UI thread: calls queue up and wait until the owner serves them.
class UiQueue {
public:
    // The queued job refers to locals of this call, which is valid because the call does not
    // return before done is true. mutex_ guards both done and waiting_, and the wait gives it up
    // so that Serve can run.
    void CallAndWait(std::function<void()> fn) {
        std::unique_lock lock(mutex_);
        bool done = false;
        queue_.push_back([&] {
            fn();
            done = true;
        });
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return done; });
        --waiting_;
    }
    void Serve() {
        std::unique_lock lock(mutex_);
        while (!queue_.empty()) {
            auto job = std::move(queue_.front());
            queue_.pop_front();
            // Jobs run with mutex_ held, so a job must not call back into this queue: it would
            // block on a lock its own thread holds.
            job();
        }
        changed_.notify_all();
    }
    void WaitForWaiters(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiting_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> queue_;
    int waiting_ = 0;
};

TEST(ServerLifecycle, StopOnTheUiThreadServesConnectionsThatWaitForIt) {
    Fixture f;
    auto lifecycle = f.Make();
    lifecycle.StartHttpServer();

    UiQueue ui;
    std::atomic<int> served{0};
    std::vector<std::thread> connections;
    for (int i = 0; i < 3; ++i) {
        connections.emplace_back([&] { ui.CallAndWait([&] { ++served; }); });
    }
    // From here on three threads are blocked until the queue is served, and this thread, the one
    // that serves it, is about to enter the stop.
    ui.WaitForWaiters(3);

    // The fake waits for its connections as the real one does, pumping while it waits; it
    // gives up after a bounded number of rounds so that a missing pump fails instead of hanging.
    bool finished = false;
    f.server.onDeactivate = [&](const std::function<void()>& pump) {
        // 2000 rounds of at least 1 ms allow two seconds or more. With a working pump the first
        // round serves all three calls, since they are already queued, and the loop ends after it.
        for (int round = 0; round < 2000 && served.load() < 3; ++round) {
            if (pump) {
                pump();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        finished = served.load() == 3;
    };
    // Serves the queue on the thread that is stopping the server; without it the stop would wait
    // for the connections and they for this thread.
    f.pump = [&] { ui.Serve(); };
    lifecycle.StopHttpServer();
    EXPECT_TRUE(finished);
    if (!finished) {
        ui.Serve();  // release the threads so that the test can end
    }
    for (auto& t : connections) {
        t.join();
    }
    EXPECT_EQ(f.log.Lines().back(), "Stop HttpServer");
}

}  // namespace
}  // namespace velquor
