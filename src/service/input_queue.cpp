#include "service/input_queue.h"

#include <utility>
#include <vector>

namespace velquor {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

InputQueue::InputQueue(IInput& input, Options options) : input_(input), options_(options) {
    inputThread_ = std::thread([this] { RunInput(); });
    watchdog_ = std::thread([this] { RunWatchdog(); });
}

InputQueue::~InputQueue() {
    Stop();
}

void InputQueue::Submit(InputJob job) {
    bool taken = false;
    bool wakeWatchdog = false;
    {
        std::lock_guard lock(mutex_);
        const bool full = waiting_ >= options_.capacity && !job.alwaysRuns;
        if (!stopping_ && !full) {
            auto entry = std::make_shared<Entry>();
            entry->job = std::move(job);
            entry->deadline = Clock::now() + options_.bound;
            queued_.push_back(entry);
            unanswered_.push_back(std::move(entry));
            ++waiting_;
            ++submitted_;
            taken = true;
            wakeWatchdog = watchdogIdle_;
        }
    }
    if (!taken) {
        job.done(false);
        return;
    }
    workWaiting_.notify_one();
    if (wakeWatchdog) {
        deadlineChanged_.notify_one();
    }
}

void InputQueue::Stop() {
    Answers refused;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (const EntryPtr& entry : queued_) {
            if (entry->state == State::Queued && !entry->job.alwaysRuns) {
                entry->state = State::Refused;
                --waiting_;
                if (!entry->answered) {
                    TakeAnswer(*entry, refused, false);
                }
            }
        }
    }
    workWaiting_.notify_one();
    Deliver(refused);
    if (inputThread_.joinable()) {
        inputThread_.join();
    }
    // Only now: until the input thread has let go of its last job, the watchdog may still
    // have to answer it.
    {
        std::lock_guard lock(mutex_);
        watchdogEnds_ = true;
    }
    deadlineChanged_.notify_one();
    if (watchdog_.joinable()) {
        watchdog_.join();
    }
}

void InputQueue::TakeAnswer(Entry& entry, Answers& answers, bool handedOver) {
    entry.answered = true;
    answers.emplace_back(std::move(entry.job.done), handedOver);
}

void InputQueue::Deliver(Answers& answers) {
    for (auto& [done, handedOver] : answers) {
        // A completion that throws must not take the thread, and with it every later answer.
        try {
            done(handedOver);
        } catch (...) {
        }
    }
    answers.clear();
}

void InputQueue::DropAnsweredFront() {
    while (!unanswered_.empty() && unanswered_.front()->answered) {
        unanswered_.pop_front();
    }
}

void InputQueue::RunInput() {
    std::vector<EntryPtr> batch;
    std::vector<bool> failed;
    Answers handed;
    std::unique_lock lock(mutex_);
    for (;;) {
        workWaiting_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
        if (queued_.empty()) {
            return;
        }
        while (!queued_.empty() && batch.size() < options_.maxBatch) {
            EntryPtr entry = std::move(queued_.front());
            queued_.pop_front();
            if (entry->state == State::Refused) {
                continue;
            }
            entry->state = State::Running;
            --waiting_;
            batch.push_back(std::move(entry));
        }
        if (batch.empty()) {
            continue;
        }
        lock.unlock();
        failed.assign(batch.size(), false);
        for (std::size_t i = 0; i < batch.size(); ++i) {
            try {
                batch[i]->job.run(input_);
            } catch (...) {
                failed[i] = true;
            }
        }
        bool flushed = true;
        try {
            input_.Flush();
        } catch (...) {
            flushed = false;
        }
        lock.lock();
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (!batch[i]->answered) {
                TakeAnswer(*batch[i], handed, flushed && !failed[i]);
            }
        }
        DropAnsweredFront();
        lock.unlock();
        Deliver(handed);
        batch.clear();
        lock.lock();
    }
}

void InputQueue::RunWatchdog() {
    Answers late;
    std::unique_lock lock(mutex_);
    while (!watchdogEnds_) {
        DropAnsweredFront();
        if (unanswered_.empty()) {
            // Waking this thread for every request would cost each one a switch more. An entry
            // that comes in while it sleeps for one bound is due no earlier than it wakes, so
            // only a queue that stayed empty for a whole bound has it wait to be woken.
            const std::size_t seen = submitted_;
            if (deadlineChanged_.wait_for(lock, options_.bound) == std::cv_status::timeout &&
                submitted_ == seen && unanswered_.empty() && !watchdogEnds_) {
                watchdogIdle_ = true;
                deadlineChanged_.wait(lock);
                watchdogIdle_ = false;
            }
            continue;
        }
        const auto now = Clock::now();
        if (now < unanswered_.front()->deadline) {
            // Entries are added in deadline order, so a later one never needs an earlier wake.
            // A copy: the entry may be answered and freed while this thread waits.
            const auto deadline = unanswered_.front()->deadline;
            deadlineChanged_.wait_until(lock, deadline);
            continue;
        }
        while (!unanswered_.empty() && unanswered_.front()->deadline <= now) {
            Entry& entry = *unanswered_.front();
            if (!entry.answered) {
                // Not started: it never will. Started: the input thread is stuck in the
                // system; its events may still arrive, but the client learns they did not in
                // time.
                if (entry.state == State::Queued && !entry.job.alwaysRuns) {
                    entry.state = State::Refused;
                    --waiting_;
                }
                TakeAnswer(entry, late, false);
            }
            unanswered_.pop_front();
        }
        lock.unlock();
        Deliver(late);
        lock.lock();
    }
}

}  // namespace velquor
