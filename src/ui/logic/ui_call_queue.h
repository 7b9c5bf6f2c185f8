#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace velquor {

// What a toolkit tells the queue about its UI thread: whether the calling thread is it, and how
// to make it call ServePending soon (a queued call in Qt, a posted message on Win32). The wake-up
// may be called from any thread and must not wait for the UI thread.
struct UiThreadHooks {
    std::function<bool()> onUiThread;
    std::function<void()> wake;
};

// The synchronised call of every front end: other threads hand operations to the UI thread and
// wait for them; on the UI thread an operation runs at once. A caller waits at most `startBound`
// for the UI thread to take its operation up: a UI thread stuck that long must not collect
// waiting connections without end. An operation not started by then is withdrawn, never to run
// later, and the caller gets ServiceUnavailable; one that has started is waited for until it
// ends, since it may use the caller's data. Once shutdown has begun, waiting and new callers
// return at once without running anything, so nothing hangs at exit.
class UiCallQueue {
public:
    static constexpr std::chrono::milliseconds kDefaultStartBound{5000};

    // Without hooks no thread counts as the UI thread and nobody is woken: the owner calls
    // ServePending itself.
    explicit UiCallQueue(std::chrono::milliseconds startBound = kDefaultStartBound,
                         UiThreadHooks hooks = {});
    virtual ~UiCallQueue();
    UiCallQueue(const UiCallQueue&) = delete;
    UiCallQueue& operator=(const UiCallQueue&) = delete;

    // True when the operation ran; false when shutdown came first; an exception it raised
    // reaches the caller.
    bool Call(const std::function<void()>& operation);
    // The same for callers that are not serving a request and must not give up (the server's
    // lifecycle): no bound on the wait.
    bool CallWithoutBound(const std::function<void()>& operation);
    // With the bound given; nullopt waits for as long as it takes.
    bool Call(const std::function<void()>& operation,
              std::optional<std::chrono::milliseconds> startBound);
    // Hands the operation to the UI thread without waiting for it; it runs in turn with the
    // waiting calls, or never once shutdown has begun.
    void Post(std::function<void()> operation);

    // On the UI thread: runs what is queued, in order. Elsewhere it does nothing.
    void ServePending();
    // Releases queued callers without running their operations and refuses new ones; a running
    // operation is still waited for by its caller.
    void BeginShutdown();

    bool OnUiThread() const;
    std::chrono::milliseconds StartBound() const { return startBound_; }

private:
    enum class State { Queued, Running, Finished };
    struct Job {
        const std::function<void()>* operation = nullptr;
        std::function<void()> posted;  // owned by the job when nobody waits for it
        State state = State::Queued;
        bool ran = false;
        std::exception_ptr error;
    };

    void Wake();

    const std::chrono::milliseconds startBound_;
    const UiThreadHooks hooks_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Job>> queue_;
    bool shuttingDown_ = false;
};

}  // namespace velquor
