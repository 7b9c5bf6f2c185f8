/*
 * Checks in one run that the worker keeps the posting order on a single other thread, survives a
 * failing job, finishes waiting jobs on Join and drops later ones.
 */
#include "service/serial_worker.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace velquor {
namespace {

TEST(SerialWorker, RunsJobsInOrderOffTheCallingThreadAndDrainsOnJoin) {
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    SerialWorker worker;
    for (int i = 0; i < 50; ++i) {
        worker.Post([&, i] {
            const std::lock_guard lock(mutex);
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });
    }
    worker.Post([] { throw std::runtime_error("a failing job"); });
    worker.Post([&] {
        const std::lock_guard lock(mutex);
        order.push_back(50);
    });
    worker.Join();
    worker.Post([&] { order.push_back(-1); });  // dropped: the worker has ended

    // Entries 0 to 49, then 50 from behind the failing job, make 51; a job run after Join would
    // add -1 as a 52nd.
    ASSERT_EQ(order.size(), 51u);
    for (int i = 0; i <= 50; ++i) {
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    }
    for (const auto& id : threads) {
        EXPECT_NE(id, std::this_thread::get_id());
        EXPECT_EQ(id, threads.front());
    }
}

}  // namespace
}  // namespace velquor
