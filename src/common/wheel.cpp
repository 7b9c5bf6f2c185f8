#include "common/wheel.h"

namespace velquor {

std::int32_t WheelAccumulator::Add(std::int32_t delta) {
    // 64-bit so that a huge delta plus the carried remainder cannot overflow.
    const std::int64_t total = static_cast<std::int64_t>(remainder_) + delta;
    const std::int64_t notches = total / kDeltaPerNotch;  // truncates toward zero
    remainder_ = static_cast<std::int32_t>(total - notches * kDeltaPerNotch);
    return static_cast<std::int32_t>(notches);
}

}  // namespace velquor
