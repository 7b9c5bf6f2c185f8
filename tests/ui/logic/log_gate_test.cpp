/*
 * Covers the path of a log line to the window: the gate that decides whether logging is on, the
 * time stamp in the locale's style, and the bounded queue between writers and the reader. The
 * separator taken from the locale's time pattern is what LogLineText puts between the time fields.
 * Add tells the caller whether to wake the reader, and Take empties the queue and reports how many
 * lines did not fit. DroppedLinesText words that count.
 */
#include "ui/logic/log_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace velquor {
namespace {

TEST(LogGate, OpensOnlyWithDebugModeAndTheBoxTicked) {
    struct Case {
        bool debug, ticked, open;
    };
    // The gate is an AND of both switches, so either one alone leaves it closed.
    const Case cases[] = {
        {false, false, false}, {false, true, false}, {true, false, false}, {true, true, true}};
    for (const Case& c : cases) {
        LogGate gate;
        gate.SetDebugMode(c.debug);
        gate.SetLogging(c.ticked);
        EXPECT_EQ(gate.Open(), c.open) << c.debug << c.ticked;
    }
    // A new gate has debug mode off and logging on, so setting debug mode alone is enough to open
    // it.
    LogGate fresh;
    EXPECT_FALSE(fresh.Open()) << "debug mode is off until creation reads /debug";
    fresh.SetDebugMode(true);
    EXPECT_TRUE(fresh.Open()) << "the box starts ticked";
}

TEST(TimeSeparatorFromTimeFormat, TakesTheLiteralBetweenHourAndMinute) {
    struct Case {
        const char* pattern;
        const char* separator;
    };
    // Quoted text is literal, and a doubled quote stands for one quote character. "HH 'h' mm"
    // therefore keeps the spaces around the h, and the letters of 'Time' are not fields. "HHmmss"
    // has its fields side by side, so its separator is really empty, unlike the patterns that fall
    // back to the colon.
    const Case cases[] = {
        {"HH:mm:ss", ":"},
        {"h:mm:ss AP", ":"},
        {"HH.mm.ss", "."},
        {"h.mm.ss t", "."},
        {"HH'h'mm", "h"},
        {"HH 'h' mm", " h "},
        {"HHmmss", ""},
        {"'Time' HH:mm", ":"},
        {"AP h''mm", "'"},
        // A quoted run hides letters: the minute field is the one after it.
        {"H' mm 'mm", " mm "},
        // No hour and minute next to each other: fall back to the colon.
        {"", ":"},
        {"mm:ss", ":"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TimeSeparatorFromTimeFormat(c.pattern), c.separator) << c.pattern;
    }
}

TEST(LogLineText, StampsTheTextWithTheLocaleSeparator) {
    struct Case {
        LocalDateTime time;
        const char* separator;
        const char* expected;
    };
    // The separator also stands before the milliseconds, while the date keeps its hyphens. Fields
    // are padded with zeros to two digits, milliseconds to three, so 9, 5, 3 and 7 with an empty
    // separator still read 090503007.
    const Case cases[] = {
        {{2021, 2, 1, 0, 0, 0, 0}, ":", "2021-02-01 00:00:00:000 Start HttpServer Port=8080"},
        {{2021, 12, 31, 23, 59, 59, 500},
         ":",
         "2021-12-31 23:59:59:500 Start HttpServer Port=8080"},
        {{2021, 1, 6, 9, 5, 3, 7}, ".", "2021-01-06 09.05.03.007 Start HttpServer Port=8080"},
        {{2021, 1, 6, 9, 5, 3, 7}, "", "2021-01-06 090503007 Start HttpServer Port=8080"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LogLineText(c.time, c.separator, "Start HttpServer Port=8080"), c.expected);
    }
}

}  // namespace
}  // namespace velquor

namespace velquor {
namespace {

TEST(PendingLogLines, WakesOnceKeepsOrderAndCountsWhatDoesNotFit) {
    PendingLogLines pending(3);
    using Added = PendingLogLines::Added;
    struct Step {
        const char* line;
        Added added;
    };
    // Only the first line asks for a wake-up; the fourth finds the queue full.
    const Step steps[] = {
        {"a", Added::First},   {"b", Added::Queued},  {"c", Added::Queued},
        {"d", Added::Dropped}, {"e", Added::Dropped},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(pending.Add(step.line), step.added) << step.line;
    }
    PendingLogLines::Taken taken = pending.Take();
    // A full queue refuses the new line and keeps the old ones, so d and e are missing rather than
    // a and b.
    EXPECT_EQ(taken.lines, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(taken.dropped, 2u);

    // After a take the count starts over and the next line needs a wake-up again.
    taken = pending.Take();
    EXPECT_TRUE(taken.lines.empty());
    EXPECT_EQ(taken.dropped, 0u);
    EXPECT_EQ(pending.Add("f"), Added::First);
    taken = pending.Take();
    EXPECT_EQ(taken.lines, (std::vector<std::string>{"f"}));
    EXPECT_EQ(taken.dropped, 0u);
}

TEST(PendingLogLines, ManyWritersLoseNothingThatFits) {
    // The default capacity has to hold all 800 lines, or the dropped count below would not be 0.
    PendingLogLines pending;
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    std::vector<std::thread> writers;
    std::atomic<int> wakes{0};
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop changes t while the thread runs.
        // The rest is shared by reference and outlives the joins.
        writers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                if (pending.Add(std::to_string(t) + ":" + std::to_string(i)) ==
                    PendingLogLines::Added::First) {
                    ++wakes;
                }
            }
        });
    }
    // Joining before Take puts every Add ahead of it. The queue is then emptied just once, so
    // exactly one Add may have answered First.
    for (auto& w : writers) {
        w.join();
    }
    const PendingLogLines::Taken taken = pending.Take();
    EXPECT_EQ(taken.lines.size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(taken.dropped, 0u);
    EXPECT_EQ(wakes.load(), 1);
    // Each writer's lines keep their order.
    for (int t = 0; t < kThreads; ++t) {
        int next = 0;
        for (const std::string& line : taken.lines) {
            // A match at position 0 means the line starts with this writer's prefix; lines of
            // other writers in between are skipped.
            if (line.rfind(std::to_string(t) + ":", 0) == 0) {
                EXPECT_EQ(line, std::to_string(t) + ":" + std::to_string(next));
                ++next;
            }
        }
        // Catches lines missing at the end, which the comparison in the loop would not notice.
        EXPECT_EQ(next, kEach);
    }
}

TEST(DroppedLinesText, NamesTheCount) {
    EXPECT_EQ(DroppedLinesText(1), "(1 log line dropped)");
    EXPECT_EQ(DroppedLinesText(12), "(12 log lines dropped)");
    EXPECT_EQ(DroppedLinesText(100000), "(100000 log lines dropped)");
}

}  // namespace
}  // namespace velquor
