#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velquor {

// Threads that run posted tasks, started on demand up to a cap. The server's handlers that may
// block on the UI thread use it: only the QR window's requests need a thread, and the UI thread
// serves its queued calls one at a time, so a handful is all a burst can use; the cap bounds the
// threads a flood can cost, and tasks beyond it wait in the queue. With a cap of one it runs
// tasks in the order posted, on one thread: the power events use it so that a stop, which waits
// for connections that may wait for the UI thread, never runs on the UI thread.
class WorkerPool {
public:
    explicit WorkerPool(std::size_t maxThreads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Throws (std::system_error) when no thread exists and none can be started. A task that
    // throws loses only itself: it reports its own failures. Dropped once closed.
    void Post(std::function<void()> task);
    // Finishes the queued tasks, then ends every thread; a later post starts them again.
    void Join();
    // As Join, and every later post is dropped.
    void Close();

private:
    void Run();

    const std::size_t maxThreads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
    bool closed_ = false;
};

}  // namespace velquor
