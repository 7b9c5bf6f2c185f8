#include "ui/logic/log_gate.h"

#include <gtest/gtest.h>

namespace velquor {
namespace {

TEST(LogGate, OpensOnlyWithDebugModeAndTheBoxTicked) {
    struct Case {
        bool debug, ticked, open;
    };
    const Case cases[] = {
        {false, false, false}, {false, true, false}, {true, false, false}, {true, true, true}};
    for (const Case& c : cases) {
        LogGate gate;
        gate.SetDebugMode(c.debug);
        gate.SetLogging(c.ticked);
        EXPECT_EQ(gate.Open(), c.open) << c.debug << c.ticked;
    }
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
