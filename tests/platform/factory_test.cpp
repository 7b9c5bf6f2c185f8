/*
 * Checks CreatePlatformInput against real Xvfb servers. The factory gets no display argument, so
 * each test chooses the server by setting DISPLAY before the call. The success case moves the
 * pointer through the returned input and reads the position back over a connection of its own; the
 * failure cases expect null and a reason. DISPLAY belongs to the whole process, so changes go
 * through a scoped guard.
 */
#include "platform/factory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "x_observer.h"
#include "xvfb_server.h"

namespace velquor {
namespace {

using test::XObserver;
using test::XvfbServer;

// Sets or unsets DISPLAY for one test and puts the old value back.
class DisplayVariable {
public:
    explicit DisplayVariable(const std::optional<std::string>& value) {
        if (const char* old = std::getenv("DISPLAY")) {
            // Copied before Set runs, because setenv may overwrite or free the storage that
            // getenv's pointer refers to.
            old_ = old;
        }
        Set(value);
    }
    ~DisplayVariable() { Set(old_); }

private:
    static void Set(const std::optional<std::string>& value) {
        if (value) {
            setenv("DISPLAY", value->c_str(), 1);
        } else {
            unsetenv("DISPLAY");
        }
    }
    // Stays nullopt if DISPLAY was unset, so that the destructor unsets it again instead of
    // leaving an empty value.
    std::optional<std::string> old_;
};

// A display number that no X server on this machine listens on.
std::string UnusedDisplayName() {
    for (int number = 917;; ++number) {
        struct stat info {};
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
        // Both files must be absent: if either exists for 917, the search goes on to 918.
        if (stat(socket.c_str(), &info) != 0 && stat(lock.c_str(), &info) != 0) {
            std::string display = ":";
            display += std::to_string(number);
            return display;
        }
    }
}

TEST(PlatformFactory, InputDrivesTheXServerNamedByDisplay) {
    XvfbServer xvfb;
    DisplayVariable display(xvfb.DisplayName());
    std::string whyNot;
    std::string note;
    std::unique_ptr<IInput> input = CreatePlatformInput(whyNot, note);
    ASSERT_NE(input, nullptr) << whyNot;

    input->SetCursorPos(123, 456);
    // Handed over, and handled once a round trip on the same connection returns.
    input->Flush();
    (void)input->GetCursorPos();
    // A second connection sees only what the server itself has applied, not a position that the
    // input object might remember.
    XObserver observer(xvfb.DisplayName());
    const XObserver::Pointer pointer = observer.QueryPointer();
    EXPECT_EQ(pointer.x, 123);
    EXPECT_EQ(pointer.y, 456);
}

TEST(PlatformFactory, InputIsNullWithAOneLineReasonWithoutAUsableXServer) {
    // Kept running throughout, so that its case fails for the lacking extension and not for a
    // lacking server.
    XvfbServer withoutXTest({"-extension", "XTEST"});
    const std::string unused = UnusedDisplayName();
    struct Case {
        const char* name;
        std::optional<std::string> display;
        std::string reasonMentions;
    };
    const Case cases[] = {
        {"DISPLAY unset", std::nullopt, "DISPLAY"},
        {"no server on the display", unused, "\"" + unused + "\""},
        {"server without XTEST", withoutXTest.DisplayName(), "XTEST"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DisplayVariable display(c.display);
        std::string whyNot;
        std::string note;
        EXPECT_EQ(CreatePlatformInput(whyNot, note), nullptr);
        EXPECT_NE(whyNot.find(c.reasonMentions), std::string::npos) << whyNot;
        EXPECT_EQ(whyNot.find('\n'), std::string::npos) << whyNot;
    }
}

}  // namespace
}  // namespace velquor
