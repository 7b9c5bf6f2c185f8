#pragma once

#include <cstdint>

namespace velquor {

// Turns wheel deltas (120 per notch) into whole notches, carrying the remainder so that many
// small deltas add up. Not thread-safe: its owner serialises calls.
class WheelAccumulator {
public:
    // Notches to send now: positive away from the user, negative toward.
    std::int32_t Add(std::int32_t delta);
    std::int32_t Remainder() const { return remainder_; }

    static constexpr std::int32_t kDeltaPerNotch = 120;

private:
    std::int32_t remainder_ = 0;
};

}  // namespace velquor
