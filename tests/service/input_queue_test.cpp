/*
 * Tests the queue that carries input jobs from many threads to one backend thread: order, shared
 * flushes, time bound, capacity, stopping and failing jobs. GatedInput records backend calls and
 * can hold the queue's thread inside one, so a test can line up waiting jobs without sleeping.
 * Answers collects each job's results under its number. Most tests arm the gate, submit a job,
 * wait until it is held, submit more, open the gate and compare events and answers. The backend
 * and Answers are declared before the queue, so they outlive its thread.
 */
#include "service/input_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <latch>
#include <map>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/recording_input.h"

namespace velquor {
namespace {

using Events = std::vector<std::string>;
using namespace std::chrono_literals;

// Long enough never to pass while a test runs: only the bound tests wait for their bound.
constexpr std::chrono::milliseconds kNeverBound = std::chrono::minutes(10);
// A guard, not a measurement: an answer that never comes fails the test instead of hanging it.
constexpr auto kHangGuard = std::chrono::seconds(60);

// Records like RecordingInput; once armed, the next call (recorded first) stops inside the
// backend, as a stopped X server would stop it, until the test opens it.
class GatedInput final : public IInput {
public:
    // The tests arm this before their first Submit, so that the held call is the first move and
    // not a flush.
    void HoldNextCall() {
        const std::lock_guard lock(mutex_);
        armed_ = true;
    }
    // Returns once a call is held.
    void WaitUntilHeld() {
        std::unique_lock lock(mutex_);
        ASSERT_TRUE(changed_.wait_for(lock, kHangGuard, [this] { return held_; }));
    }
    void Open() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    Events AllEvents() const { return recorder_.Events(); }
    // What reached the backend, hand-overs left out.
    Events InputEvents() const {
        Events events = recorder_.Events();
        std::erase(events, "flush");
        return events;
    }

    CursorPoint GetCursorPos() override {
        Gate();
        return recorder_.GetCursorPos();
    }
    void SetCursorPos(std::int32_t x, std::int32_t y) override {
        recorder_.SetCursorPos(x, y);
        Gate();
    }
    void MoveRelative(std::int32_t dx, std::int32_t dy) override {
        recorder_.MoveRelative(dx, dy);
        Gate();
    }
    void Button(MouseButton button, bool down) override {
        recorder_.Button(button, down);
        Gate();
    }
    void Wheel(std::int32_t delta) override {
        recorder_.Wheel(delta);
        Gate();
    }
    void HorizontalWheel(std::int32_t delta) override {
        recorder_.HorizontalWheel(delta);
        Gate();
    }
    void Key(NamedKey key, bool down) override {
        recorder_.Key(key, down);
        Gate();
    }
    std::size_t TypeText(std::u32string_view text) override {
        const std::size_t skipped = recorder_.TypeText(text);
        Gate();
        return skipped;
    }
    ScreenSize PrimaryScreenSize() override { return recorder_.PrimaryScreenSize(); }
    void Flush() override {
        recorder_.Flush();
        Gate();
    }

private:
    // Passes straight through unless armed. Disarming before the wait limits the hold to a single
    // call, and held_ is set under the lock so that WaitUntilHeld cannot miss it. Nothing resets
    // open_, so one object can hold only once: a HoldNextCall after Open would not block.
    void Gate() {
        std::unique_lock lock(mutex_);
        if (!armed_) {
            return;
        }
        armed_ = false;
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }

    testing::RecordingInput recorder_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = false;
    bool held_ = false;
    bool open_ = false;
};

// Every answer each job got, by the job's number.
class Answers {
public:
    std::function<void(bool)> For(int id) {
        // The callback keeps a pointer to this object, so Answers must outlive the queue.
        // Appending instead of overwriting makes a second answer visible: {true, true} does not
        // equal {true}.
        return [this, id](bool handedOver) {
            const std::lock_guard lock(mutex_);
            got_[id].push_back(handedOver);
            changed_.notify_all();
        };
    }
    // Waits until each of `ids` has been answered.
    void WaitFor(std::initializer_list<int> ids) {
        std::unique_lock lock(mutex_);
        const bool all = changed_.wait_for(lock, kHangGuard, [&] {
            return std::all_of(ids.begin(), ids.end(), [&](int id) { return got_.count(id) > 0; });
        });
        ASSERT_TRUE(all) << "an answer never came";
    }
    // Each job's answers: exactly one each is the rule.
    std::map<int, std::vector<bool>> All() const {
        const std::lock_guard lock(mutex_);
        return got_;
    }
    void WaitForCount(std::size_t count) {
        // Counts distinct job numbers, not answers: a job answered twice still counts once.
        std::unique_lock lock(mutex_);
        ASSERT_TRUE(changed_.wait_for(lock, kHangGuard, [&] { return got_.size() >= count; }))
            << "an answer never came";
    }
    bool Answered(int id) const {
        const std::lock_guard lock(mutex_);
        return got_.count(id) > 0;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int, std::vector<bool>> got_;
};

InputJob Move(int dx, Answers& answers, int id) {
    return {[dx](IInput& input) { input.MoveRelative(dx, 0); }, answers.For(id), false};
}

// The last field is true here, unlike in Move: such a job is still accepted by a full queue, and
// still runs after the bound has already answered it with false.
InputJob Release(Answers& answers, int id) {
    return {[](IInput& input) { input.Button(MouseButton::Left, false); }, answers.For(id), true};
}

using Outcomes = std::map<int, std::vector<bool>>;

TEST(InputQueue, RunsJobsInOrderOnOneThreadAndFlushesBeforeAnswering) {
    GatedInput input;
    Answers answers;
    // The three settings are the bound, the number of jobs that may wait, and the most jobs that
    // share one flush.
    InputQueue queue(input, {kNeverBound, 1024, 64});
    // Sized in advance so that each job writes its own element. threads and mutex are destroyed
    // before the queue, which works because the wait for all ten answers leaves no job that could
    // still touch them.
    std::vector<std::thread::id> threads(10);
    std::mutex mutex;
    for (int i = 0; i < 10; ++i) {
        queue.Submit({[i, &threads, &mutex](IInput& in) {
                          in.MoveRelative(i, 0);
                          const std::lock_guard lock(mutex);
                          threads[static_cast<std::size_t>(i)] = std::this_thread::get_id();
                      },
                      answers.For(i), false});
    }
    answers.WaitFor({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    Events want;
    for (int i = 0; i < 10; ++i) {
        want.push_back("move " + std::to_string(i) + " 0");
    }
    EXPECT_EQ(input.InputEvents(), want);
    // The last answer came after the hand-over of the last event.
    EXPECT_EQ(input.AllEvents().back(), "flush");
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(answers.All().at(i), std::vector<bool>{true}) << i;
    }
    const std::lock_guard lock(mutex);
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    EXPECT_TRUE(std::all_of(threads.begin(), threads.end(),
                            [&](std::thread::id id) { return id == threads.front(); }));
}

// Many connection threads at once: every move is applied, each thread's in its own order.
TEST(InputQueue, ConcurrentMovesAreAllAppliedInEachSubmittersOrder) {
    testing::RecordingInput input;
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    Answers answers;
    {
        // Room for all 800 jobs, so none is refused even if the last Submit comes before the first
        // job runs. The block ends the queue before the events are read.
        InputQueue queue(input, {kNeverBound, kThreads * kEach, 64});
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                for (int i = 0; i < kEach; ++i) {
                    // dy tells the thread, dx the place in its sequence.
                    queue.Submit({[t, i](IInput& in) { in.MoveRelative(i, t); },
                                  answers.For(t * kEach + i), false});
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        answers.WaitForCount(kThreads * kEach);
    }
    std::vector<int> next(kThreads, 0);
    int moves = 0;
    for (const std::string& event : input.Events()) {
        int dx = 0;
        int dy = 0;
        if (std::sscanf(event.c_str(), "move %d %d", &dx, &dy) != 2) {
            continue;
        }
        ++moves;
        // next holds the dx expected from each thread. Moves of different threads may interleave
        // freely, but two moves of one thread in the wrong order fail here.
        ASSERT_EQ(dx, next[static_cast<std::size_t>(dy)]++) << "thread " << dy;
    }
    EXPECT_EQ(moves, kThreads * kEach);
    // Each thread adds 0 + 1 + ... + 199 = 19900 to x, so four give 79600; y gets 6 * 200 = 1200.
    EXPECT_EQ(input.cursor.x, kThreads * (kEach - 1) * kEach / 2);
    EXPECT_EQ(input.cursor.y, (0 + 1 + 2 + 3) * kEach);
    EXPECT_EQ(answers.All().size(), static_cast<std::size_t>(kThreads * kEach));
}

struct BatchCase {
    std::size_t maxBatch;
    Events expected;  // job 1 is held inside the backend while jobs 2 to 4 wait
    friend void PrintTo(const BatchCase& c, std::ostream* os) { *os << "batch of " << c.maxBatch; }
};

class InputQueueBatching : public ::testing::TestWithParam<BatchCase> {};

// Job 1 has its own flush even at a limit of 64, because it was taken before the others were
// submitted. At a limit of 2, jobs 2 and 3 share a flush and job 4 gets the next one.
TEST_P(InputQueueBatching, WaitingJobsShareOneFlush) {
    GatedInput input;
    Answers answers;
    InputQueue queue(input, {kNeverBound, 1024, GetParam().maxBatch});
    input.HoldNextCall();
    queue.Submit(Move(1, answers, 1));
    input.WaitUntilHeld();
    for (int id = 2; id <= 4; ++id) {
        queue.Submit(Move(id, answers, id));
    }
    // The move is recorded but not yet flushed, and the answer may come only after the flush.
    EXPECT_FALSE(answers.Answered(1));
    input.Open();
    answers.WaitFor({1, 2, 3, 4});
    EXPECT_EQ(input.AllEvents(), GetParam().expected);
    EXPECT_EQ(answers.All(), (Outcomes{{1, {true}}, {2, {true}}, {3, {true}}, {4, {true}}}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, InputQueueBatching,
    ::testing::Values(
        BatchCase{64, {"move 1 0", "flush", "move 2 0", "move 3 0", "move 4 0", "flush"}},
        BatchCase{2, {"move 1 0", "flush", "move 2 0", "move 3 0", "flush", "move 4 0", "flush"}},
        BatchCase{
            1,
            {"move 1 0", "flush", "move 2 0", "flush", "move 3 0", "flush", "move 4 0", "flush"}}));

// The backend hangs (a stopped X server): after the bound every job is answered "not handed
// over" by the queue itself; those that had not started never run, except the release.
TEST(InputQueue, PastTheBoundJobsAreRefusedButAReleaseStillRuns) {
    GatedInput input;
    Answers answers;
    InputQueue queue(input, {50ms, 1024, 64});
    input.HoldNextCall();
    queue.Submit(Move(1, answers, 1));
    input.WaitUntilHeld();
    queue.Submit(Move(2, answers, 2));
    queue.Submit(Release(answers, 3));
    queue.Submit(Move(4, answers, 4));
    // Nothing passes time here but the bound: the backend stays held until every answer came.
    answers.WaitFor({1, 2, 3, 4});
    EXPECT_EQ(answers.All(), (Outcomes{{1, {false}}, {2, {false}}, {3, {false}}, {4, {false}}}));
    // Job 1 was recorded before it was held, yet its answer is false as well: at the bound its
    // backend call had not returned.
    EXPECT_EQ(input.InputEvents(), Events{"move 1 0"});

    input.Open();
    queue.Submit(Move(5, answers, 5));
    answers.WaitFor({5});
    // Moves 2 and 4 leave no trace, while the release runs in its turn ahead of job 5, although
    // its caller was already told false.
    EXPECT_EQ(input.InputEvents(), (Events{"move 1 0", "left up", "move 5 0"}));
    queue.Stop();
    // Compared again after Stop to show that job 1, whose call returned late, and the late release
    // got no second answer; job 1 would otherwise show {false, true}.
    EXPECT_EQ(answers.All(),
              (Outcomes{{1, {false}}, {2, {false}}, {3, {false}}, {4, {false}}, {5, {true}}}));
}

TEST(InputQueue, AFullQueueRefusesAtOnceExceptAReleaseAndKeepsTheRest) {
    GatedInput input;
    Answers answers;
    InputQueue queue(input, {kNeverBound, 2, 64});
    input.HoldNextCall();
    queue.Submit(Move(1, answers, 1));  // running: no longer waiting
    input.WaitUntilHeld();
    queue.Submit(Move(2, answers, 2));
    // Jobs 2 and 3 fill both places, so job 4 is refused; the release further down goes in as a
    // third waiting job.
    queue.Submit(Move(3, answers, 3));
    queue.Submit(Move(4, answers, 4));
    EXPECT_EQ(answers.All(), (Outcomes{{4, {false}}})) << "refused before Submit returned";
    queue.Submit(Release(answers, 5));
    input.Open();
    answers.WaitFor({1, 2, 3, 5});
    EXPECT_EQ(input.InputEvents(), (Events{"move 1 0", "move 2 0", "move 3 0", "left up"}));
    EXPECT_EQ(answers.All(),
              (Outcomes{{1, {true}}, {2, {true}}, {3, {true}}, {4, {false}}, {5, {true}}}));
}

TEST(InputQueue, StopAnswersEveryPendingJobAndRefusesLaterOnes) {
    GatedInput input;
    Answers answers;
    InputQueue queue(input, {kNeverBound, 1024, 64});
    input.HoldNextCall();
    queue.Submit(Move(1, answers, 1));
    input.WaitUntilHeld();
    queue.Submit(Move(2, answers, 2));
    queue.Submit(Release(answers, 3));
    // Stop waits for the running job, so it needs its own thread: called directly it would block
    // this one, and the gate would never open.
    std::thread stopper([&] { queue.Stop(); });
    // What had not started is refused at once, while the running job still holds the thread.
    answers.WaitFor({2});
    EXPECT_EQ(answers.All(), (Outcomes{{2, {false}}}));
    input.Open();
    stopper.join();
    queue.Submit(Move(6, answers, 6));
    queue.Submit(Release(answers, 7));
    // There is a single "left up": job 3 ran during the stop, whereas job 7 came after it, when
    // even a release is refused.
    EXPECT_EQ(input.InputEvents(), (Events{"move 1 0", "left up"}));
    EXPECT_EQ(answers.All(),
              (Outcomes{{1, {true}}, {2, {false}}, {3, {true}}, {6, {false}}, {7, {false}}}));
}

TEST(InputQueue, AFailingJobIsNotHandedOverAndTheNextStillRuns) {
    testing::RecordingInput input;
    Answers answers;
    InputQueue queue(input, {kNeverBound, 1024, 64});
    // The exception has to be caught on the queue's thread; if it left that thread, std::terminate
    // would end the whole test process.
    queue.Submit(
        {[](IInput&) { throw std::runtime_error("backend failure"); }, answers.For(1), false});
    queue.Submit(Move(2, answers, 2));
    answers.WaitFor({1, 2});
    EXPECT_EQ(answers.All(), (Outcomes{{1, {false}}, {2, {true}}}));
    EXPECT_EQ(input.cursor.x, 2);
}

}  // namespace
}  // namespace velquor
