#include "xtest_fixture.h"

namespace velquor {
namespace {

TEST_F(XTestInputTest, AbsoluteMovesLandWhereToldClampedToTheScreen) {
    struct Case {
        Point to;
        Point expected;
    };
    const Case cases[] = {
        {{100, 200}, {100, 200}},
        {{0, 0}, {0, 0}},
        {{1279, 799}, {1279, 799}},
        {{-50, -30}, {0, 0}},
        {{5000, 300}, {1279, 300}},
        // Beyond 16 bits: must not wrap around to a point on the screen (65636 = 65536 + 100).
        {{65636, 65636}, {1279, 799}},
        {{-65436, 10}, {0, 10}},
    };
    auto input = OpenInput();
    ASSERT_TRUE(input);
    for (const Case& c : cases) {
        SCOPED_TRACE("to " + std::to_string(c.to.x) + "," + std::to_string(c.to.y));
        input->SetCursorPos(c.to.x, c.to.y);
        ExpectPointerAt(*input, c.expected);
    }
}

TEST_F(XTestInputTest, RelativeMovesAddToThePointerClampedToTheScreen) {
    struct Case {
        Point start;
        Point by;
        Point expected;
    };
    const Case cases[] = {
        {{640, 400}, {37, -25}, {677, 375}},   {{640, 400}, {0, 0}, {640, 400}},
        {{10, 10}, {-50, -50}, {0, 0}},        {{1270, 790}, {100, 100}, {1279, 799}},
        {{640, 400}, {65541, 0}, {1279, 400}}, {{640, 400}, {0, -65541}, {640, 0}},
    };
    auto input = OpenInput();
    ASSERT_TRUE(input);
    for (const Case& c : cases) {
        SCOPED_TRACE("from " + std::to_string(c.start.x) + "," + std::to_string(c.start.y) +
                     " by " + std::to_string(c.by.x) + "," + std::to_string(c.by.y));
        input->SetCursorPos(c.start.x, c.start.y);
        input->MoveRelative(c.by.x, c.by.y);
        ExpectPointerAt(*input, c.expected);
    }
}

// No round trip per event: the events stay with the backend until Flush hands them to the
// server, which then applies them without being waited for.
TEST_F(XTestInputTest, EventsReachTheServerOnFlushWithoutARoundTrip) {
    auto input = OpenInput();
    ASSERT_TRUE(input);
    const XObserver::Pointer before = observer_->QueryPointer();
    ASSERT_FALSE(before.x == 100 && before.y == 200);
    input->SetCursorPos(100, 200);
    input->MoveRelative(7, 5);
    XObserver::Pointer seen = observer_->QueryPointer();
    EXPECT_EQ(seen.x, before.x) << "sent before the flush";
    EXPECT_EQ(seen.y, before.y) << "sent before the flush";
    input->Flush();
    // Another client's view: the server takes our requests when it gets to them.
    for (int i = 0; i < 500 && !(seen.x == 107 && seen.y == 205); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        seen = observer_->QueryPointer();
    }
    EXPECT_EQ(seen.x, 107);
    EXPECT_EQ(seen.y, 205);
}

// Moves from several threads on one backend and from other clients of the server all add up: a
// move read-then-set would lose those that came in between.
TEST_F(XTestInputTest, ConcurrentRelativeMovesAreAllApplied) {
    auto shared = OpenInput();
    auto ownA = OpenInput();
    auto ownB = OpenInput();
    ASSERT_TRUE(shared && ownA && ownB);
    shared->SetCursorPos(640, 400);
    Settle(*shared);

    struct Mover {
        IInput* input;
        Point step;
    };
    // Whatever the interleaving, the pointer stays clear of the edges, so nothing is clamped.
    const Mover movers[] = {{shared.get(), {2, 1}},
                            {shared.get(), {-1, 1}},
                            {ownA.get(), {1, -2}},
                            {ownB.get(), {0, 1}}};
    constexpr int kMovesEach = 100;
    std::latch start(std::size(movers));
    std::vector<std::thread> threads;
    for (const Mover& mover : movers) {
        threads.emplace_back([&start, mover] {
            start.arrive_and_wait();
            for (int i = 0; i < kMovesEach; ++i) {
                mover.input->MoveRelative(mover.step.x, mover.step.y);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    Settle(*ownA);
    Settle(*ownB);
    ExpectPointerAt(*shared, {640 + 2 * kMovesEach, 400 + kMovesEach});
}

TEST_F(XTestInputTest, ButtonsActWhereThePointerStandsAndStayDownUntilReleased) {
    struct Case {
        MouseButton button;
        const char* number;
    };
    const Case cases[] = {
        {MouseButton::Left, "1"}, {MouseButton::Right, "3"}, {MouseButton::Middle, "2"}};
    observer_->CoverScreen();
    auto input = OpenInput();
    ASSERT_TRUE(input);
    input->SetCursorPos(300, 200);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("button ") + c.number);
        const std::string at = std::string(c.number) + " at 300,200";
        auto isDown = [&](const XObserver::Pointer& p) {
            return c.button == MouseButton::Left    ? p.leftDown
                   : c.button == MouseButton::Right ? p.rightDown
                                                    : p.middleDown;
        };

        input->Button(c.button, true);
        Settle(*input);
        EXPECT_EQ(observer_->TakeEvents(), Events{"press " + at});
        EXPECT_TRUE(isDown(observer_->QueryPointer()));

        input->Button(c.button, false);
        Settle(*input);
        EXPECT_EQ(observer_->TakeEvents(), Events{"release " + at});
        EXPECT_FALSE(isDown(observer_->QueryPointer()));
        ExpectPointerAt(*input, {300, 200});
    }
}

// Buttons 4/5 for the wheel, 6/7 (left/right) for the horizontal one, each carrying its own
// remainder.
TEST_F(XTestInputTest, WheelsClickTheirButtonsOncePerWholeNotchCarryingTheRest) {
    struct Case {
        const char* name;
        bool horizontal;
        std::vector<std::int32_t> deltas;
        // The buttons clicked after each delta.
        std::vector<std::vector<int>> expected;
    };
    const Case cases[] = {
        {"one notch away from the user", false, {120}, {{4}}},
        {"two notches toward the user", false, {-240}, {{5, 5}}},
        {"two halves make one notch", false, {60, 60}, {{}, {4}}},
        {"a notch and a half leaves a half to carry", false, {180, 60}, {{4}, {4}}},
        {"ten notches at once", false, {1200}, {{4, 4, 4, 4, 4, 4, 4, 4, 4, 4}}},
        {"one notch right", true, {120}, {{7}}},
        {"two notches left", true, {-240}, {{6, 6}}},
        {"thirds to the left add up", true, {-40, -40, -40}, {{}, {}, {6}}},
        {"a carried half undone by a turn back", true, {60, -60, 120}, {{}, {}, {7}}},
    };
    observer_->CoverScreen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh backend starts with nothing carried.
        auto input = OpenInput();
        ASSERT_TRUE(input);
        input->SetCursorPos(50, 60);
        for (std::size_t i = 0; i < c.deltas.size(); ++i) {
            // The other wheel's turns never touch this one's remainder.
            input->Wheel(c.horizontal ? 60 : 0);
            input->HorizontalWheel(c.horizontal ? 0 : 60);
            if (c.horizontal) {
                input->HorizontalWheel(c.deltas[i]);
            } else {
                input->Wheel(c.deltas[i]);
            }
            Settle(*input);
            Events want;
            for (const int button : c.expected[i]) {
                want.push_back("press " + std::to_string(button) + " at 50,60");
                want.push_back("release " + std::to_string(button) + " at 50,60");
            }
            Events got = observer_->TakeEvents();
            // Every second round, the other wheel's halves make a notch of their own.
            const std::string other = c.horizontal ? "4 at 50,60" : "7 at 50,60";
            std::erase_if(got, [&](const std::string& e) { return e.ends_with(other); });
            EXPECT_EQ(got, want) << "after delta #" << i;
        }
    }
}

}  // namespace
}  // namespace velquor
