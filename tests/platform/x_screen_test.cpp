/*
 * Checks that an open backend's PrimaryScreenSize follows the server's RandR setup as another
 * client changes it. OutputOverride drives the first output through the first CRTC on the
 * observer's connection, and the test walks it from no primary output to a small one, a small
 * primary and a primary that is off. It is destroyed before the fixture's observer, whose
 * connection it borrows.
 */
#include "xtest_fixture.h"

namespace velquor {
namespace {

class OutputOverride {
public:
    explicit OutputOverride(Display* display)
        : display_(display),
          root_(DefaultRootWindow(display)),
          resources_(XRRGetScreenResourcesCurrent(display, root_)) {
        if (resources_ == nullptr || resources_->noutput < 1 || resources_->ncrtc < 1) {
            throw std::runtime_error("Xvfb offers no RandR output to configure");
        }
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(display_, resources_, resources_->crtcs[0]);
        originalMode_ = crtc->mode;
        XRRFreeCrtcInfo(crtc);
    }
    ~OutputOverride() {
        // The server refuses to destroy a mode that a CRTC or an output still has, so the CRTC
        // leaves it first, then it goes from the output's list, and only then is it destroyed.
        Apply(originalMode_, 0, 0, false);
        if (smallMode_ != 0) {
            XRRDeleteOutputMode(display_, resources_->outputs[0], smallMode_);
            XRRDestroyMode(display_, smallMode_);
        }
        XSync(display_, False);
        XRRFreeScreenResources(resources_);
    }

    // An 800x600 picture at (100, 50) inside the 1280x800 screen.
    void ShowSmall(bool primary) {
        if (smallMode_ == 0) {
            XRRModeInfo mode{};
            char name[] = "800x600-test";
            mode.width = 800;
            mode.height = 600;
            // 40000000 / (1056 * 628) is about 60.3 frames a second.
            mode.dotClock = 40000000;
            mode.hSyncStart = 840;
            mode.hSyncEnd = 968;
            mode.hTotal = 1056;
            mode.vSyncStart = 601;
            mode.vSyncEnd = 605;
            mode.vTotal = 628;
            mode.name = name;
            mode.nameLength = sizeof name - 1;
            smallMode_ = XRRCreateMode(display_, root_, &mode);
            XRRAddOutputMode(display_, resources_->outputs[0], smallMode_);
        }
        // The picture ends at 900, 650, inside the screen, whose own size stays the same.
        Apply(smallMode_, 100, 50, primary);
    }
    void TurnOff(bool primary) { Apply(0, 0, 0, primary); }

private:
    // Mode 0 switches the CRTC off, and then the output list has to be empty. The primary mark is
    // separate, so TurnOff(true) leaves a primary output that shows nothing.
    void Apply(RRMode mode, int x, int y, bool primary) {
        const Status status = XRRSetCrtcConfig(
            display_, resources_, resources_->crtcs[0], CurrentTime, x, y, mode, RR_Rotate_0,
            mode != 0 ? resources_->outputs : nullptr, mode != 0 ? 1 : 0);
        if (status != RRSetConfigSuccess) {
            throw std::runtime_error("Xvfb refused the output configuration");
        }
        XRRSetOutputPrimary(display_, root_, primary ? resources_->outputs[0] : 0);
        // Setting the primary has no reply, so this makes sure it has happened before the backend
        // asks on its own connection.
        XSync(display_, False);
    }

    Display* display_;
    Window root_;
    XRRScreenResources* resources_;
    RRMode originalMode_ = 0;
    RRMode smallMode_ = 0;
};

TEST_F(XTestInputTest, PrimaryScreenSizeIsThePrimaryOutputsElseTheWholeScreens) {
    auto input = OpenInput();
    ASSERT_TRUE(input);
    auto expectSize = [&](int width, int height) {
        const ScreenSize size = input->PrimaryScreenSize();
        EXPECT_EQ(size.width, width);
        EXPECT_EQ(size.height, height);
    };
    SCOPED_TRACE("Xvfb as started: no primary output");
    expectSize(1280, 800);

    OutputOverride output(observer_->Connection());
    {
        SCOPED_TRACE("an 800x600 output that is not primary");
        output.ShowSmall(false);
        expectSize(1280, 800);
    }
    {
        SCOPED_TRACE("an 800x600 primary output");
        output.ShowSmall(true);
        expectSize(800, 600);
    }
    {
        SCOPED_TRACE("a primary output that is turned off");
        output.TurnOff(true);
        expectSize(1280, 800);
    }
}

}  // namespace
}  // namespace velquor
