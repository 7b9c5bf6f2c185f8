/*
 * Wheel movement is summed until it makes whole notches of 120, and the rest is carried to the
 * next call with its sign.
 */
#include "common/wheel.h"

#include <gtest/gtest.h>

namespace velquor {
namespace {

TEST(WheelAccumulator, CarriesRemaindersInBothDirections) {
    struct Step {
        std::int32_t delta, notches, remainder;
    };
    WheelAccumulator wheel;
    // From a rest of 50, -100 leaves -50 and no notch; -70 then completes -120, which is one notch
    // back.
    for (const Step& s :
         {Step{120, 1, 0}, Step{-240, -2, 0}, Step{60, 0, 60}, Step{60, 1, 0}, Step{50, 0, 50},
          Step{-100, 0, -50}, Step{-70, -1, 0}, Step{250, 2, 10}, Step{-10, 0, 0}}) {
        EXPECT_EQ(wheel.Add(s.delta), s.notches) << s.delta;
        EXPECT_EQ(wheel.Remainder(), s.remainder) << s.delta;
    }
}

TEST(WheelAccumulator, ExtremesDoNotOverflow) {
    WheelAccumulator wheel;
    EXPECT_EQ(wheel.Add(119), 0);
    // The LL makes the sum 64-bit, since INT32_MAX + 119 does not fit an int: 2147483766 / 120 is
    // 17895698.
    EXPECT_EQ(wheel.Add(INT32_MAX), (INT32_MAX + 119LL) / 120);
    WheelAccumulator down;
    EXPECT_EQ(down.Add(INT32_MIN), INT32_MIN / 120);
}

}  // namespace
}  // namespace velquor
