#pragma once

// The fixture of the X11 backend's tests: a private Xvfb per test and an observer client.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/text.h"
#include "platform/x11/xtest_input.h"
#include "support/temporary_folder.h"
#include "x_observer.h"
#include "xvfb_server.h"

// Xlib last: its macros (None, Bool, ...) must not reach the headers above.
#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

namespace velquor {

using test::XObserver;
using test::XvfbServer;
using Events = std::vector<std::string>;

struct Point {
    int x;
    int y;
};

// Every test gets its own Xvfb, so the pointer, the keymap and the outputs start the same.
class XTestInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        xvfb_ = std::make_unique<XvfbServer>();
        observer_ = std::make_unique<XObserver>(xvfb_->DisplayName());
    }

    std::unique_ptr<XTestInput> OpenInput() {
        std::string whyNot;
        std::unique_ptr<XTestInput> input = XTestInput::Open(xvfb_->DisplayName(), whyNot);
        if (input == nullptr) {
            ADD_FAILURE() << "cannot open the backend: " << whyNot;
        }
        return input;
    }

    // What the program does before it answers (Flush), then a round trip on the backend's own
    // connection: once that returns the server has handled every event before it, so the
    // observer sees their effect.
    static void Settle(IInput& input) {
        input.Flush();
        (void)input.GetCursorPos();
    }

    void ExpectPointerAt(IInput& input, Point expected) {
        input.Flush();
        const CursorPoint reported = input.GetCursorPos();
        EXPECT_EQ(reported.x, expected.x);
        EXPECT_EQ(reported.y, expected.y);
        const XObserver::Pointer seen = observer_->QueryPointer();
        EXPECT_EQ(seen.x, expected.x);
        EXPECT_EQ(seen.y, expected.y);
    }

    std::unique_ptr<XvfbServer> xvfb_;
    std::unique_ptr<XObserver> observer_;
};

}  // namespace velquor
