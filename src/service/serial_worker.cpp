/*
 * Runs posted jobs one after another on a thread it owns. Post queues a job under the mutex and
 * wakes Run, which takes one per turn; the destructor joins, so it blocks until the queue is
 * drained.
 */
#include "service/serial_worker.h"

namespace velquor {

SerialWorker::SerialWorker() : thread_([this] { Run(); }) {}

SerialWorker::~SerialWorker() {
    Join();
}

void SerialWorker::Post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (ending_) {
            return;
        }
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void SerialWorker::Join() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void SerialWorker::Run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
            if (jobs_.empty()) {
                return;
            }
            // Moved out so that the job runs with the mutex free and can call Post itself.
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        try {
            job();
        } catch (...) {
            // A job reports its own failures; one that escapes must not end the process.
        }
    }
}

}  // namespace velquor
