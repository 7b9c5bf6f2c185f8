#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velquor {

// Threads for handlers that may block on the UI thread. They start on demand: only the QR
// window's requests need one, and the UI thread serves its queued calls one at a time,
// so a handful of threads is all a burst can use. The cap bounds the threads a flood can cost;
// tasks beyond it wait in the queue, which stays short because connections are bounded.
class WorkerPool {
public:
    explicit WorkerPool(std::size_t maxThreads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Throws (std::system_error) when no thread exists and none can be started.
    void Post(std::function<void()> task);
    // Finishes the queued tasks, then ends every thread.
    void Join();

private:
    void Run();

    const std::size_t maxThreads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace velquor
