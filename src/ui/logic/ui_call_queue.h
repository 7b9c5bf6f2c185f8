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

// The queue behind every front end's synchronised call: other threads hand operations to the
// UI thread and wait for them; the front end only wakes its UI thread and calls ServePending
// there. A caller waits at most `startBound` for the UI thread to take its operation up: a UI
// thread stuck that long must not collect waiting connections without end. An operation not
// started by then is withdrawn, never to run later, and the caller gets ServiceUnavailable;
// one that has started is waited for until it ends, since it may use the caller's data.
class UiCallQueue {
public:
    static constexpr std::chrono::milliseconds kDefaultStartBound{5000};

    explicit UiCallQueue(std::chrono::milliseconds startBound = kDefaultStartBound);

    // From a thread other than the UI thread: queues the operation, calls `wake` so that the UI
    // thread serves the queue, and waits. True when the operation ran; false when shutdown
    // came first; an exception it raised reaches the caller. Without a bound (nullopt) the
    // caller waits for as long as it takes.
    bool Call(const std::function<void()>& operation, const std::function<void()>& wake);
    bool Call(const std::function<void()>& operation, const std::function<void()>& wake,
              std::optional<std::chrono::milliseconds> startBound);

    // On the UI thread: runs what is queued, in order.
    void ServePending();
    // Releases queued callers without running their operations and refuses new ones; a running
    // operation is still waited for by its caller.
    void BeginShutdown();

    std::chrono::milliseconds StartBound() const { return startBound_; }

private:
    enum class State { Queued, Running, Finished };
    struct Job {
        const std::function<void()>* operation = nullptr;
        State state = State::Queued;
        bool ran = false;
        std::exception_ptr error;
    };

    const std::chrono::milliseconds startBound_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Job>> queue_;
    bool shuttingDown_ = false;
};

}  // namespace velquor
