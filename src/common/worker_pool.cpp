#include "common/worker_pool.h"

namespace velquor {

WorkerPool::WorkerPool(std::size_t maxThreads) : maxThreads_(maxThreads == 0 ? 1 : maxThreads) {}

WorkerPool::~WorkerPool() {
    Close();
}

void WorkerPool::Post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            return;
        }
        tasks_.push_back(std::move(task));
        if (idle_ < tasks_.size() && threads_.size() < maxThreads_) {
            try {
                threads_.emplace_back([this] { Run(); });
            } catch (...) {
                // With no thread at all the task would never run: the caller must know.
                if (threads_.empty()) {
                    tasks_.pop_back();
                    throw;
                }
            }
        }
    }
    wake_.notify_one();
}

void WorkerPool::Join() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        threads.swap(threads_);
    }
    wake_.notify_all();
    for (auto& thread : threads) {
        thread.join();
    }
    std::lock_guard lock(mutex_);
    stopping_ = false;
}

void WorkerPool::Close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    Join();
}

void WorkerPool::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        --idle_;
        if (tasks_.empty()) {
            return;  // stopping, and nothing left to do
        }
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        try {
            task();
        } catch (...) {
            // A task reports its own failures; one that escapes must not end the process.
        }
        lock.lock();
    }
}

}  // namespace velquor
