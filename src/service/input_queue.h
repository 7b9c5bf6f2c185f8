#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "api/input_job.h"
#include "platform/input.h"

namespace velquor {

// One thread injects all input, in the order the requests came, and flushes once for as many
// jobs as were waiting: the window system is never asked for a round trip per event, and
// relative moves from many connections add up exactly.
//
// The input thread may hang inside the window system (an X server that is stopped), so the
// bound is kept by a second thread: a job that is not handed over within it is answered
// "not handed over" from there, and dropped if it has not started yet.
class InputQueue final : public IInputQueue {
public:
    struct Options {
        // How long a job may wait for the system before it is refused.
        std::chrono::milliseconds bound{2000};
        // Jobs waiting to start; beyond it a job is refused at once (releases are still taken).
        std::size_t capacity = 1024;
        // Jobs run before one flush.
        std::size_t maxBatch = 64;
    };

    // `input` is used from the input thread only, and must outlive the queue.
    explicit InputQueue(IInput& input, Options options);
    explicit InputQueue(IInput& input) : InputQueue(input, Options{}) {}
    ~InputQueue() override;
    InputQueue(const InputQueue&) = delete;
    InputQueue& operator=(const InputQueue&) = delete;

    void Submit(InputJob job) override;
    // Refuses what has not started (releases still run), waits for what runs, then ends both
    // threads; later jobs are refused at once. It waits as long as the system holds up the
    // input thread.
    void Stop();

private:
    enum class State { Queued, Running, Refused };
    struct Entry {
        InputJob job;
        std::chrono::steady_clock::time_point deadline;
        State state = State::Queued;
        bool answered = false;
    };
    using EntryPtr = std::shared_ptr<Entry>;
    using Answers = std::vector<std::pair<std::function<void(bool)>, bool>>;

    void RunInput();
    void RunWatchdog();
    // With mutex_ held: whoever takes the answer is the only one to give it.
    static void TakeAnswer(Entry& entry, Answers& answers, bool handedOver);
    // Without mutex_: a completion may do anything, even submit again.
    static void Deliver(Answers& answers);
    void DropAnsweredFront();

    IInput& input_;
    const Options options_;
    std::mutex mutex_;
    std::condition_variable workWaiting_;
    std::condition_variable deadlineChanged_;
    // Not yet taken by the input thread, in order (refused ones are skipped when reached).
    std::deque<EntryPtr> queued_;
    // Queued and not refused, which is what the capacity counts.
    std::size_t waiting_ = 0;
    // Not yet answered, in deadline order: the watchdog's list.
    std::deque<EntryPtr> unanswered_;
    bool stopping_ = false;
    bool watchdogEnds_ = false;
    // The watchdog waits without a deadline: a new entry must wake it.
    bool watchdogIdle_ = false;
    // Entries taken so far: tells the watchdog whether any came while it slept.
    std::size_t submitted_ = 0;
    std::thread inputThread_;
    std::thread watchdog_;
};

}  // namespace velquor
