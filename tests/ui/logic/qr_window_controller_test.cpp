#include "ui/logic/qr_window_controller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/cmdline.h"
#include "ui/logic/qr_window_logic.h"

namespace velquor {
namespace {

// A window that only records: geometry as set, what was done to it in order. Its frame may be
// unknown until it is first shown, as under an X11 window manager.
class FakeView final : public IQrFormView {
public:
    PixelRect work{0, 0, 1024, 740};  // a 28-pixel panel below
    PixelRect outer{0, 0, 203, 201};
    int frameArrivesAtShow = 0;  // extra height that appears once shown
    bool hasFrame = true;        // false: framed only later, by FrameArrives
    bool visible = false;
    std::string edit;
    std::string local = "(never set)";
    std::vector<std::string> calls;
    int timerStarts = 0;
    bool timerRunning = false;
    int lastInterval = 0;
    int symbolsShown = 0;

    bool IsVisible() const override { return visible; }
    void ShowWindow() override {
        calls.push_back("show");
        visible = true;
        outer.Height += frameArrivesAtShow;
        frameArrivesAtShow = 0;
    }
    void HideWindow() override {
        calls.push_back("hide");
        visible = false;
    }
    void BringToFront() override { calls.push_back("front"); }
    PixelRect OuterRect() const override { return outer; }
    bool HasFrame() const override { return hasFrame; }
    void SetOuterRect(const PixelRect& r) override { outer = r; }
    // A window manager's frame around the inner size as it stands, its corner where the manager
    // puts it: the outer rectangle grows by the borders and the title bar.
    void FrameArrives(int left, int top) {
        hasFrame = true;
        outer = {left, top, outer.Width + 4, outer.Height + 24};
    }
    std::optional<PixelRect> WorkAreaAt(int, int) const override { return work; }
    std::optional<PixelRect> PrimaryWorkArea() const override { return work; }
    std::string EditText() const override { return edit; }
    void SetEditText(const std::string& text) override {
        calls.push_back("text " + text);
        edit = text;
    }
    void SetLocalUrlText(const std::string& text) override { local = text; }
    void ShowSymbol(const QrBitmap&) override { ++symbolsShown; }
    void StartRefreshTimer(int intervalMs) override {
        calls.push_back("timer on");
        ++timerStarts;
        timerRunning = true;
        lastInterval = intervalMs;
    }
    void StopRefreshTimer() override {
        calls.push_back("timer off");
        timerRunning = false;
    }
};

struct ControllerFixture : ::testing::Test {
    void SetUp() override { SetProcessArguments({}); }
    void TearDown() override { SetProcessArguments({}); }

    FakeView view;
    const std::thread::id uiThread = std::this_thread::get_id();
    UiCallQueue ui{UiCallQueue::kDefaultStartBound,
                   {[this] { return std::this_thread::get_id() == uiThread; }, [] {}}};
    std::string url = "http://192.168.1.5:8080/";
    QrWindowController controller{view, ui, [this] { return url; }};
};

TEST_F(ControllerFixture, EveryShowPlacesRefreshesShowsAndStartsTheTimerInThatOrder) {
    controller.SetOuterGeometry(260, 330, 5, 5);
    controller.ShowForm();
    EXPECT_EQ(view.calls,
              (std::vector<std::string>{"text http://192.168.1.5:8080/", "show", "timer on"}));
    EXPECT_EQ(view.outer, (PixelRect{1024 - 260, 740 - 330, 260, 330}));
    EXPECT_EQ(view.lastInterval, kQrRefreshIntervalMs);
    EXPECT_EQ(view.symbolsShown, 1);
    const QrGeometry copy = controller.CurrentGeometry();
    EXPECT_EQ((PixelRect{copy.Left, copy.Top, copy.Width, copy.Height}), view.outer);

    // Visible: only brought to the front, neither placed nor refreshed.
    view.calls.clear();
    view.outer.X = 10;
    url = "http://10.0.0.5:8080/";
    controller.ShowForm();
    EXPECT_EQ(view.calls, (std::vector<std::string>{"front"}));
    EXPECT_EQ(view.outer.X, 10);
}

// The frame's size arrives only with the first show: the size asked for holds with it, and the
// window sits in the corner again.
TEST_F(ControllerFixture, AFrameKnownOnlyOnceShownKeepsTheAskedSizeInTheCorner) {
    controller.SetOuterGeometry(300, 250, 0, 0);
    view.frameArrivesAtShow = 24;
    controller.ShowForm();
    EXPECT_EQ(view.outer, (PixelRect{1024 - 300, 740 - 250, 300, 250}));
    EXPECT_EQ(controller.CurrentGeometry().Height, 250);
}

// Some window managers frame a window only after it is mapped: the show was placed without a
// frame, so it is placed once more when the frame arrives, and only then. An asked-for outer size
// holds with the frame; otherwise the inner size does.
TEST_F(ControllerFixture, AShowPlacedBeforeItsFrameIsPlacedAgainOnceWhenTheFrameArrives) {
    const struct {
        const char* name;
        std::optional<PixelRect> asked;  // SetOuterGeometry before the show
        PixelRect settled;
    } cases[] = {
        {"size asked", PixelRect{0, 0, 300, 250}, {1024 - 300, 740 - 250, 300, 250}},
        {"designed size", std::nullopt, {1024 - 207, 740 - 225, 207, 225}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeView late;
        late.hasFrame = false;
        QrWindowController lateController{late, ui, [this] { return url; }};
        if (c.asked) {
            lateController.SetOuterGeometry(c.asked->Width, c.asked->Height, c.asked->Y,
                                            c.asked->X);
        }
        lateController.ShowForm();
        const PixelRect unframed = late.outer;
        EXPECT_EQ(unframed.X + unframed.Width, 1024);
        EXPECT_EQ(unframed.Y + unframed.Height, 740);

        // A move before the frame changes nothing.
        lateController.ViewGeometryChanged();
        EXPECT_EQ(late.outer, unframed);

        late.FrameArrives(unframed.X - 2, unframed.Y - 22);
        lateController.ViewGeometryChanged();
        EXPECT_EQ(late.outer, c.settled);
        const QrGeometry copy = lateController.CurrentGeometry();
        EXPECT_EQ((PixelRect{copy.Left, copy.Top, copy.Width, copy.Height}), c.settled);

        // Once only: from here the window is where the user puts it.
        late.outer.X = 10;
        late.outer.Y = 20;
        lateController.ViewGeometryChanged();
        EXPECT_EQ(late.outer, (PixelRect{10, 20, c.settled.Width, c.settled.Height}));
        EXPECT_EQ(lateController.CurrentGeometry().Left, 10);
    }
}

// Only a show without a frame waits for one: a framed show, and a window closed before its
// frame came, are left where they are.
TEST_F(ControllerFixture, NoLatePlacementForAFramedShowOrAClosedWindow) {
    controller.ShowForm();
    view.outer.X = 10;
    controller.ViewGeometryChanged();
    EXPECT_EQ(view.outer.X, 10) << "a framed show was placed again";
    controller.CloseForm();

    view.hasFrame = false;
    controller.ShowForm();
    controller.CloseForm();
    view.FrameArrives(30, 40);
    controller.ViewGeometryChanged();
    EXPECT_EQ(view.outer.X, 30) << "a closed window was placed";
    view.visible = true;
    controller.ViewGeometryChanged();
    EXPECT_EQ(view.outer.X, 30) << "a frame after the close settled the closed show";
}

TEST_F(ControllerFixture, TheTimerIsOffDuringTheRefreshAndBackOnOnlyWhileVisible) {
    controller.ShowForm();
    const struct {
        bool visible;
        std::vector<std::string> calls;
    } cases[] = {
        {true, {"timer off", "timer on"}},
        {false, {"timer off"}},
    };
    for (const auto& c : cases) {
        view.visible = c.visible;
        view.calls.clear();
        controller.Timer1Timer();
        EXPECT_EQ(view.calls, c.calls) << "visible " << c.visible;
        EXPECT_EQ(view.timerRunning, c.visible);
    }
    // A changed URL is taken up at the tick, between the timer's stop and its start.
    view.visible = true;
    view.calls.clear();
    url = "http://10.0.0.5:8080/";
    controller.Timer1Timer();
    EXPECT_EQ(view.calls,
              (std::vector<std::string>{"timer off", "text http://10.0.0.5:8080/", "timer on"}));
}

TEST_F(ControllerFixture, RefreshChangesTextAndSymbolOnlyWhenTheUrlChanges) {
    const struct {
        std::string url;
        std::string shown;  // empty: nothing changes
    } steps[] = {
        {"http://pc.example/", "http://pc.example/"},
        {"http://pc.example/", ""},
        {"http://PC.example/", "http://PC.example/"},  // letter case counts
        {"http:///", "Wait..."},
        {"http:///", "Wait..."},  // "Wait..." is not the URL: made again
        {"http://:8080/", "Wait..."},
    };
    int symbols = 0;
    for (const auto& step : steps) {
        url = step.url;
        view.calls.clear();
        controller.RefreshUrl();
        if (step.shown.empty()) {
            EXPECT_TRUE(view.calls.empty()) << step.url;
        } else {
            EXPECT_EQ(view.edit, step.shown) << step.url;
            ++symbols;
        }
        EXPECT_EQ(view.symbolsShown, symbols) << step.url;
    }
}

// The .local URL's line follows the IP one: set with it, empty while the window waits for an
// address, and empty without a name (no source, or one that gives "" or fails).
TEST_F(ControllerFixture, TheLocalLineFollowsTheUrl) {
    std::string local = "http://mypc.local:8080/";
    bool localFails = false;
    QrWindowController withName{view, ui, [this] { return url; }};
    withName.SetLocalUrlSource([&]() -> std::string {
        if (localFails) {
            throw std::runtime_error("no name");
        }
        return local;
    });
    const struct {
        std::string url;
        std::string local;
        bool fails;
        std::string shown;
    } steps[] = {
        {"http://192.168.1.5:8080/", "http://mypc.local:8080/", false, "http://mypc.local:8080/"},
        {"http://192.168.1.5:8080/#k=k", "http://mypc.local:8080/#k=k", false,
         "http://mypc.local:8080/#k=k"},
        {"http://:8080/", "http://mypc.local:8080/", false, ""},
        {"http://10.0.0.5:8080/", "", false, ""},
        {"http://10.0.0.6:8080/", "http://mypc.local:8080/", true, ""},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.url);
        url = step.url;
        local = step.local;
        localFails = step.fails;
        view.local = "(not set)";
        withName.RefreshUrl();
        EXPECT_EQ(view.local, step.shown);
    }
    // Without a source the line stays empty.
    url = "http://192.168.1.9:8080/";
    controller.RefreshUrl();
    EXPECT_EQ(view.local, "");
}

// A new pairing key must reach the screen before the next tick; a hidden window waits for its
// next show, which refreshes anyway.
TEST_F(ControllerFixture, RefreshIfVisibleRefreshesAVisibleWindowOnly) {
    url = "http://192.168.1.5:8080/#k=first";
    controller.RefreshIfVisible();
    EXPECT_TRUE(view.calls.empty());
    controller.ShowForm();
    EXPECT_EQ(view.edit, url);
    const int timerStarts = view.timerStarts;
    url = "http://192.168.1.5:8080/#k=second";
    controller.RefreshIfVisible();
    EXPECT_EQ(view.edit, url);
    EXPECT_EQ(view.symbolsShown, 2);
    EXPECT_EQ(view.timerStarts, timerStarts) << "the refresh timer keeps its own period";
}

TEST_F(ControllerFixture, RequestsShowResizeAndHide) {
    const struct {
        bool visibleBefore;
        TQrFormSync request;
        std::vector<std::string> calls;
        PixelRect outer;
    } cases[] = {
        // Hiding a hidden window changes nothing.
        {false, {0, 0, 0, 0, false}, {}, {0, 0, 203, 201}},
        {true, {0, 0, 0, 0, false}, {"timer off", "hide"}, {0, 0, 203, 201}},
        // Showing a visible window closes it and shows it again with the new size.
        {true,
         {300, 280, 1, 2, true},
         {"timer off", "hide", "text http://192.168.1.5:8080/", "show", "timer on"},
         {1024 - 300, 740 - 280, 300, 280}},
        // Sizes are fitted to the work area.
        {false,
         {5000, -7, 0, 0, true},
         {"text http://192.168.1.5:8080/", "show", "timer on"},
         {0, 740 - 1, 1024, 1}},
    };
    for (const auto& c : cases) {
        view.visible = c.visibleBefore;
        view.outer = {0, 0, 203, 201};
        view.edit.clear();
        view.calls.clear();
        controller.ApplyOnUiThread(c.request);
        EXPECT_EQ(view.calls, c.calls) << c.request.Width;
        EXPECT_EQ(view.outer, c.outer) << c.request.Width;
        EXPECT_EQ(view.visible, c.request.Visible);
    }
}

TEST_F(ControllerFixture, SizeOptionsThatAreWholeNumbersReplaceTheDesignedOuterRectangle) {
    SetProcessArguments({"/qrwidth=300", "/qrheight=x", "/qrtop=10", "/qrleft=$14"});
    view.outer = {0, 0, 211, 229};
    controller.ReadSizeOptions();
    EXPECT_EQ(view.outer, (PixelRect{20, 10, 300, 229}));
    const QrGeometry copy = controller.CurrentGeometry();
    EXPECT_EQ((PixelRect{copy.Left, copy.Top, copy.Width, copy.Height}), view.outer);
    // The width asked for holds at the show, the place does not; the designed height grows
    // with a frame that arrives only then, and the window stays in the corner.
    view.frameArrivesAtShow = 20;
    controller.ShowForm();
    EXPECT_EQ(view.outer, (PixelRect{1024 - 300, 740 - 249, 300, 249}));
}

TEST_F(ControllerFixture, ACloseFromAConnectionThreadRunsOnTheUiThread) {
    controller.ShowForm();
    view.calls.clear();
    std::atomic<bool> returned{false};
    std::thread connection([&] {
        controller.CloseIfVisible();
        returned = true;
    });
    // The connection waits until the UI thread has served its call.
    for (int i = 0; i < 20000 && !returned.load(); ++i) {
        ui.ServePending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    connection.join();
    EXPECT_EQ(view.calls, (std::vector<std::string>{"timer off", "hide"}));
    // Hidden already: a second close does nothing, on the UI thread at once.
    controller.CloseIfVisible();
    EXPECT_EQ(view.calls.size(), 2u);
}

}  // namespace
}  // namespace velquor
