/*
 * Refills the bucket only when asked: Take adds what the time since the last call earned, capped
 * at the burst, then spends a unit or computes the wait.
 */
#include "common/rate_budget.h"

#include <algorithm>
#include <cmath>

namespace velquor {

RateBudget::RateBudget(double perSecond, double burst)
    : perSecond_(perSecond), burst_(burst), units_(burst) {}

RateBudget::Clock::duration RateBudget::Take(Clock::time_point now) {
    if (started_ && now > last_) {
        const double elapsed = std::chrono::duration<double>(now - last_).count();
        units_ = std::min(burst_, units_ + elapsed * perSecond_);
    }
    if (!started_ || now > last_) {
        last_ = now;
        started_ = true;
    }
    if (units_ >= 1.0) {
        units_ -= 1.0;
        return Clock::duration::zero();
    }
    // At 2 per second with 0.5 units left the wait is 0.25 s.
    const double seconds = (1.0 - units_) / perSecond_;
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::nextafter(seconds, 2 * seconds + 1)));
}

}  // namespace velquor
