#include "ui/logic/activity_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace velquor {
namespace {

// The UI thread is the test's; a connection is another thread. The clock counts its readings
// and tells on which thread it was read; the memo is a list of lines with the thread that
// appended each.
struct LogFixture : ::testing::Test {
    const std::thread::id uiThread = std::this_thread::get_id();
    std::atomic<int> wakes{0};
    UiCallQueue ui{
        UiCallQueue::kDefaultStartBound,
        {[this] { return std::this_thread::get_id() == uiThread; }, [this] { ++wakes; }}};
    std::atomic<int> clockReadings{0};
    std::vector<std::thread::id> clockThreads;  // written by one thread at a time
    LocalDateTime time{2021, 1, 6, 9, 5, 3, 7};
    std::vector<std::string> memo;
    std::vector<std::thread::id> appendThreads;

    ActivityLog MakeLog(bool debugMode) {
        return ActivityLog(ui, debugMode, ".",
                           {[this](const std::string& line) {
                                memo.push_back(line);
                                appendThreads.push_back(std::this_thread::get_id());
                            },
                            [this] {
                                ++clockReadings;
                                clockThreads.push_back(std::this_thread::get_id());
                                return time;
                            }});
    }

    void ServeUntil(std::size_t lines) {
        for (int i = 0; i < 20000 && memo.size() < lines; ++i) {
            ui.ServePending();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

TEST_F(LogFixture, TheTimeIsTakenOnTheCallingThreadAndTheLineAppendedOnTheUiThread) {
    ActivityLog log = MakeLog(true);
    std::thread::id connectionThread;
    std::thread connection([&] {
        connectionThread = std::this_thread::get_id();
        log.WriteLog("Get(200) /move.api x=12,y=-4");
    });
    connection.join();
    EXPECT_TRUE(memo.empty()) << "nothing is appended off the UI thread";
    // The clock moves on before the UI thread gets to the line: the line keeps the call's time.
    time = LocalDateTime{2021, 1, 6, 9, 5, 4, 999};
    ServeUntil(1);
    ASSERT_EQ(memo,
              (std::vector<std::string>{"2021-01-06 09.05.03.007 Get(200) /move.api x=12,y=-4"}));
    EXPECT_EQ(clockThreads, (std::vector<std::thread::id>{connectionThread}));
    EXPECT_EQ(appendThreads, (std::vector<std::thread::id>{uiThread}));
    EXPECT_EQ(wakes.load(), 1);

    // On the UI thread the line is appended at once.
    log.WriteLog("Receive DDE.");
    EXPECT_EQ(memo.back(), "2021-01-06 09.05.04.999 Receive DDE.");
}

TEST_F(LogFixture, TheGateReadsNoClockAndWakesNobodyWhenClosed) {
    const struct {
        bool debugMode;
        bool logging;
        bool written;
    } cases[] = {
        {false, true, false},
        {false, false, false},
        {true, false, false},
        {true, true, true},
    };
    for (const auto& c : cases) {
        ActivityLog log = MakeLog(c.debugMode);
        log.SetLogging(c.logging);
        memo.clear();
        clockReadings = 0;
        wakes = 0;
        EXPECT_EQ(log.GateOpen(), c.written);
        std::thread connection([&] { log.WriteLog("Get(200) /"); });
        connection.join();
        log.WriteLog("Stop HttpServer");
        ServeUntil(c.written ? 2 : 0);
        EXPECT_EQ(memo.size(), c.written ? 2u : 0u) << c.debugMode << c.logging;
        EXPECT_EQ(clockReadings.load(), c.written ? 2 : 0) << c.debugMode << c.logging;
        EXPECT_EQ(wakes.load(), c.written ? 1 : 0) << c.debugMode << c.logging;
    }
}

TEST_F(LogFixture, ABusyUiThreadHoldsUpNoWriterAndLinesBeyondTheQueueAreCounted) {
    ActivityLog log = MakeLog(true);
    constexpr int kQueued = static_cast<int>(PendingLogLines::kDefaultCapacity);
    std::thread connection([&] {
        for (int i = 0; i < kQueued + 3; ++i) {
            log.WriteLog("Get(200) /app.js " + std::to_string(i));
        }
    });
    // Joined before the UI thread serves anything: a writer that waited would hang here.
    connection.join();
    EXPECT_EQ(wakes.load(), 1) << "one wake-up for the whole batch";
    ServeUntil(kQueued + 1);
    ASSERT_EQ(memo.size(), static_cast<std::size_t>(kQueued + 1));
    EXPECT_EQ(memo.front(), "2021-01-06 09.05.03.007 Get(200) /app.js 0");
    EXPECT_EQ(memo.back(), "2021-01-06 09.05.03.007 (3 log lines dropped)");
}

TEST_F(LogFixture, AfterShutdownLinesFromOtherThreadsAreDroppedWithoutWaiting) {
    ActivityLog log = MakeLog(true);
    ui.BeginShutdown();
    std::thread connection([&] { log.WriteLog("Get(200) /pos.api"); });
    connection.join();
    ui.ServePending();
    EXPECT_TRUE(memo.empty());
}

}  // namespace
}  // namespace velquor
