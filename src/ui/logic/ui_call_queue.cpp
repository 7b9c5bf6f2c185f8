/*
 * Carries operations from other threads to the UI thread through a queue of shared jobs. Call and
 * Post append a job and wake the UI thread, where ServePending takes jobs from the front and runs
 * them. A job's state moves from Queued to Running to Finished, or straight to Finished at
 * shutdown, and callers wait for these changes on one condition variable. The mutex guards the
 * queue, the job states and the shutdown flag, but is not held while an operation runs.
 */
#include "ui/logic/ui_call_queue.h"

#include <algorithm>
#include <utility>

#include "http/handler.h"

namespace velquor {

UiCallQueue::UiCallQueue(std::chrono::milliseconds startBound, UiThreadHooks hooks)
    : startBound_(startBound), hooks_(std::move(hooks)) {}

UiCallQueue::~UiCallQueue() {
    BeginShutdown();
}

bool UiCallQueue::OnUiThread() const {
    return hooks_.onUiThread && hooks_.onUiThread();
}

void UiCallQueue::Wake() {
    if (hooks_.wake) {
        hooks_.wake();
    }
}

bool UiCallQueue::Call(const std::function<void()>& operation) {
    return Call(operation, startBound_);
}

bool UiCallQueue::CallWithoutBound(const std::function<void()>& operation) {
    return Call(operation, std::nullopt);
}

bool UiCallQueue::Call(const std::function<void()>& operation,
                       std::optional<std::chrono::milliseconds> startBound) {
    // Queueing here would block the very thread that has to serve the job. This path does not look
    // at the shutdown flag.
    if (OnUiThread()) {
        operation();
        return true;
    }
    auto job = std::make_shared<Job>();
    // Points at the caller's own function without a copy, so this call must not leave while the
    // job could still run.
    job->operation = &operation;
    {
        const std::lock_guard lock(mutex_);
        if (shuttingDown_) {
            return false;
        }
        queue_.push_back(job);
    }
    // One wake-up per job; a wake-up that finds the queue already served costs nothing.
    Wake();
    std::unique_lock lock(mutex_);
    const auto started = [&] { return job->state != State::Queued; };
    if (startBound) {
        if (!changed_.wait_for(lock, *startBound, started)) {
            // Still queued under the lock: the UI thread cannot take it up any more.
            queue_.erase(std::find(queue_.begin(), queue_.end(), job));
            throw ServiceUnavailable("the UI thread did not take the call up in time");
        }
    } else {
        changed_.wait(lock, started);
    }
    changed_.wait(lock, [&] { return job->state == State::Finished; });
    if (job->error) {
        std::rethrow_exception(job->error);
    }
    return job->ran;
}

void UiCallQueue::Post(std::function<void()> operation) {
    auto job = std::make_shared<Job>();
    job->posted = std::move(operation);
    // Set after the move, and pointing into the heap-allocated job, so it stays valid as the queue
    // changes.
    job->operation = &job->posted;
    {
        const std::lock_guard lock(mutex_);
        if (shuttingDown_) {
            return;
        }
        queue_.push_back(std::move(job));
    }
    Wake();
}

void UiCallQueue::ServePending() {
    if (!OnUiThread() && hooks_.onUiThread) {
        return;
    }
    for (;;) {
        std::shared_ptr<Job> job;
        {
            const std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                return;
            }
            job = queue_.front();
            queue_.pop_front();
            job->state = State::Running;
        }
        // Ends the caller's bounded wait; from here it waits for the end of the operation.
        changed_.notify_all();
        std::exception_ptr error;
        try {
            (*job->operation)();
        } catch (...) {
            // A posted operation has nobody to report to; a waiting caller gets it.
            error = std::current_exception();
        }
        {
            const std::lock_guard lock(mutex_);
            job->error = error;
            job->ran = true;
            job->state = State::Finished;
        }
        changed_.notify_all();
    }
}

void UiCallQueue::BeginShutdown() {
    {
        const std::lock_guard lock(mutex_);
        shuttingDown_ = true;
        // A running job has already left the queue, so only unstarted ones are finished here, with
        // ran still false, which makes their Call return false.
        for (const auto& job : queue_) {
            job->state = State::Finished;
        }
        queue_.clear();
    }
    changed_.notify_all();
}

}  // namespace velquor
