#include "ui/logic/ui_call_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "http/handler.h"

namespace velquor {
namespace {

using std::chrono::milliseconds;

// Polls in steps of a millisecond (Windows sleeps no shorter); the bound only turns a hang into
// a failure.
template <typename Condition>
bool Eventually(Condition condition) {
    for (int i = 0; i < 20000; ++i) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(milliseconds(1));
    }
    return condition();
}

// What a caller thread ended with.
enum class Outcome { Waiting, Ran, NotRun, Unavailable, Failed };

struct Caller {
    std::atomic<Outcome> outcome{Outcome::Waiting};
    std::thread thread;
    UiCallQueue* queue_ = nullptr;

    void Start(UiCallQueue& queue, const std::function<void()>& operation,
               std::optional<milliseconds> bound) {
        queue_ = &queue;
        thread = std::thread([this, &queue, operation, bound] {
            try {
                outcome = queue.Call(operation, bound) ? Outcome::Ran : Outcome::NotRun;
            } catch (const ServiceUnavailable&) {
                outcome = Outcome::Unavailable;
            } catch (...) {
                outcome = Outcome::Failed;
            }
        });
    }
    bool Done() const { return outcome.load() != Outcome::Waiting; }
    ~Caller() {
        if (thread.joinable()) {
            // A test that failed may leave the caller waiting: release it rather than hang.
            queue_->BeginShutdown();
            thread.join();
        }
    }
};

TEST(UiCallQueue, AnOperationNotTakenUpWithinTheBoundIsWithdrawnForGood) {
    UiCallQueue queue(milliseconds(20));
    std::atomic<int> ran{0};
    Caller caller;
    // The UI thread is busy elsewhere: nobody serves the queue.
    caller.Start(
        queue, [&] { ++ran; }, queue.StartBound());
    ASSERT_TRUE(Eventually([&] { return caller.Done(); }));
    EXPECT_EQ(caller.outcome.load(), Outcome::Unavailable);
    // Once the UI thread gets round to the queue, the withdrawn operation is not there.
    queue.ServePending();
    EXPECT_EQ(ran.load(), 0);

    // The queue works on for the next caller.
    Caller next;
    next.Start(
        queue, [&] { ++ran; }, std::nullopt);
    ASSERT_TRUE(Eventually([&] {
        queue.ServePending();
        return next.Done();
    }));
    EXPECT_EQ(next.outcome.load(), Outcome::Ran);
    EXPECT_EQ(ran.load(), 1);
}

TEST(UiCallQueue, AStartedOperationIsWaitedForBeyondTheBound) {
    UiCallQueue queue(milliseconds(20));
    Caller first;
    Caller later;
    std::atomic<bool> laterQueued{false};
    int value = 0;
    // The first operation holds the UI thread until a caller that came after it has given up:
    // by then the first caller's own bound has passed as well.
    first.Start(
        queue,
        [&] {
            later.Start(
                queue, [] {}, queue.StartBound());
            laterQueued = true;
            EXPECT_TRUE(Eventually([&] { return later.Done(); }));
            value = 42;
        },
        queue.StartBound());
    ASSERT_TRUE(Eventually([&] {
        queue.ServePending();
        return laterQueued.load();
    }));
    ASSERT_TRUE(Eventually([&] { return first.Done(); }));
    EXPECT_EQ(first.outcome.load(), Outcome::Ran);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(later.outcome.load(), Outcome::Unavailable);
}

TEST(UiCallQueue, WithoutABoundTheCallerWaitsAsLongAsItTakes) {
    UiCallQueue queue(milliseconds(20));
    Caller bounded;
    Caller unbounded;
    std::atomic<int> ran{0};
    unbounded.Start(
        queue, [&] { ++ran; }, std::nullopt);
    bounded.Start(
        queue, [&] { ++ran; }, queue.StartBound());
    // The bounded caller gives up; the unbounded one is still waiting.
    ASSERT_TRUE(Eventually([&] { return bounded.Done(); }));
    EXPECT_EQ(bounded.outcome.load(), Outcome::Unavailable);
    EXPECT_FALSE(unbounded.Done());
    ASSERT_TRUE(Eventually([&] {
        queue.ServePending();
        return unbounded.Done();
    }));
    EXPECT_EQ(unbounded.outcome.load(), Outcome::Ran);
    EXPECT_EQ(ran.load(), 1);
}

TEST(UiCallQueue, ExceptionsReachTheCallerAndShutdownReleasesQueuedOnes) {
    UiCallQueue queue;
    Caller failing;
    failing.Start(
        queue, [] { throw std::runtime_error("memo gone"); }, queue.StartBound());
    ASSERT_TRUE(Eventually([&] {
        queue.ServePending();
        return failing.Done();
    }));
    EXPECT_EQ(failing.outcome.load(), Outcome::Failed);

    std::atomic<int> ran{0};
    Caller queued;
    queued.Start(
        queue, [&] { ++ran; }, std::nullopt);
    queue.BeginShutdown();
    ASSERT_TRUE(Eventually([&] { return queued.Done(); }));
    Caller late;
    late.Start(
        queue, [&] { ++ran; }, std::nullopt);
    ASSERT_TRUE(Eventually([&] { return late.Done(); }));
    queue.ServePending();
    EXPECT_EQ(queued.outcome.load(), Outcome::NotRun);
    EXPECT_EQ(late.outcome.load(), Outcome::NotRun);
    EXPECT_EQ(ran.load(), 0);
}

}  // namespace
}  // namespace velquor
