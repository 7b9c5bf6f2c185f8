/*
 * Runs jobs on a WorkerPool and checks their order, their threads and what the two ways of waiting
 * leave behind. Close finishes the queued jobs and ends the pool for good, while after Join a
 * further Post is carried out again.
 */
#include "common/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace velquor {
namespace {

TEST(WorkerPool, OneThreadRunsJobsInOrderOffTheCallingThreadAndDrainsOnClose) {
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    WorkerPool worker(1);
    for (int i = 0; i < 50; ++i) {
        worker.Post([&, i] {
            const std::lock_guard lock(mutex);
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });
    }
    // The exception must stay inside the pool: the job posted after this one still has to run on
    // the same worker.
    worker.Post([] { throw std::runtime_error("a failing job"); });
    worker.Post([&] {
        const std::lock_guard lock(mutex);
        order.push_back(50);
    });
    // After Close no job is running, so the vectors can be read below without the lock.
    worker.Close();
    worker.Post([&] { order.push_back(-1); });  // dropped: the worker has ended

    ASSERT_EQ(order.size(), 51u);
    for (int i = 0; i <= 50; ++i) {
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    }
    for (const auto& id : threads) {
        EXPECT_NE(id, std::this_thread::get_id());
        EXPECT_EQ(id, threads.front());
    }
}

TEST(WorkerPool, StartsAgainAfterJoin) {
    WorkerPool pool(4);
    std::atomic<int> done{0};
    for (int i = 0; i < 20; ++i) {
        pool.Post([&] { ++done; });
    }
    pool.Join();
    EXPECT_EQ(done.load(), 20);
    pool.Post([&] { ++done; });
    pool.Join();
    EXPECT_EQ(done.load(), 21);
}

}  // namespace
}  // namespace velquor
