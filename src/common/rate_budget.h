#pragma once

#include <chrono>

namespace velquor {

// A token bucket: `burst` units at once, then `perSecond` on average.
class RateBudget {
public:
    using Clock = std::chrono::steady_clock;

    RateBudget(double perSecond, double burst);

    // Takes a unit and answers zero when one is left; else takes nothing and answers how long
    // until one is.
    Clock::duration Take(Clock::time_point now);

private:
    double perSecond_;
    double burst_;
    double units_;
    Clock::time_point last_{};
    bool started_ = false;
};

}  // namespace velquor
