/*
 * Drives a RateBudget through scripted moments and compares the wait that each Take returns, where
 * zero means the unit was taken. A budget starts with its full burst and refills at a steady rate
 * up to that burst.
 */
#include "common/rate_budget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace velquor {
namespace {

using namespace std::chrono_literals;

TEST(RateBudget, AllowsTheBurstThenTheRateAndSaysHowLongToWait) {
    struct Step {
        std::chrono::milliseconds at;
        std::chrono::milliseconds wait;  // zero: taken
    };
    struct Case {
        const char* name;
        double perSecond;
        double burst;
        std::vector<Step> steps;
    };
    // At 5 per second a unit takes 200 ms. After the first take, asking at 100 ms leaves 100 ms to
    // wait and asking at 150 ms leaves 50 ms; had the refusals cost anything, the take at 200 ms
    // would fail.
    const Case cases[] = {
        {"the burst at once, then a wait for the next unit",
         10,
         3,
         {{0ms, 0ms}, {0ms, 0ms}, {0ms, 0ms}, {0ms, 100ms}, {50ms, 50ms}, {100ms, 0ms}}},
        {"a steady rate within the budget is never held up",
         10,
         2,
         {{0ms, 0ms}, {100ms, 0ms}, {200ms, 0ms}, {300ms, 0ms}, {400ms, 0ms}}},
        {"an idle spell refills no more than the burst",
         10,
         2,
         {{0ms, 0ms}, {0ms, 0ms}, {10s, 0ms}, {10s, 0ms}, {10s, 100ms}}},
        {"a refused take costs nothing",
         5,
         1,
         {{0ms, 0ms}, {100ms, 100ms}, {150ms, 50ms}, {200ms, 0ms}, {200ms, 200ms}}},
        {"a clock going back neither refills nor breaks it",
         10,
         1,
         {{1s, 0ms}, {500ms, 100ms}, {1100ms, 0ms}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RateBudget budget(c.perSecond, c.burst);
        // Time is passed in from a fixed start, so the results do not depend on how fast the test
        // runs.
        const RateBudget::Clock::time_point start{};
        for (const Step& step : c.steps) {
            SCOPED_TRACE("at " + std::to_string(step.at.count()) + " ms");
            const auto wait = budget.Take(start + step.at);
            // Rounded up, so that waiting that long is always enough.
            EXPECT_GE(wait, step.wait);
            EXPECT_LT(wait, step.wait + 1ms);
        }
    }
}

}  // namespace
}  // namespace velquor
