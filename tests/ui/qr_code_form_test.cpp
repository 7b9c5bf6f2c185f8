/*
 * Checks the QR window's size, placement, text, painting and clipboard button against a fake
 * address list and set process arguments. QrFormFixture owns the UiSync, the addresses and the
 * port, and its URL source reads them anew at each call, so changing them and calling RefreshUrl
 * plays a network change. Threads started by the tests stand in for server connections; while such
 * a thread is inside the form, the test's own thread serves events through ServeUntil. Results are
 * read from child controls found by name, from counted events and pixels, and from an external QR
 * decoder.
 */
#include "ui/qr_code_form.h"

#include <QBackingStore>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/cmdline.h"
#include "support/qt_test_support.h"
#include "ui/logic/connection_address.h"
#include "ui/logic/qr_window_logic.h"
#include "ui/qr_paint_box.h"
#include "ui/ui_sync.h"

namespace velquor {
namespace {

using testing::Control;
using testing::ServeUntil;

// The list is copied in and out under the mutex, so a reader gets either the old list or the new
// one whole.
class FakeAddresses final : public ILocalAddresses {
public:
    std::vector<std::string> Get() {
        const std::lock_guard lock(mutex_);
        return list_;
    }
    void Set(std::vector<std::string> list) {
        const std::lock_guard lock(mutex_);
        list_ = std::move(list);
    }
    // Makes each listing throw until it is cleared. It lies outside the mutex, so set it on the
    // thread that does the listing.
    bool fail = false;
    std::vector<std::string> IPv4Addresses() override {
        if (fail) {
            throw std::runtime_error("cannot list");
        }
        return Get();
    }

private:
    std::mutex mutex_;
    std::vector<std::string> list_;
};

// Counts the window's transitions between hidden and shown.
// Counts the paint events a widget gets: whether it was drawn, as the screen sees it.
class PaintCounter final : public QObject {
public:
    // Declare the counter after the form: it then goes first, and Qt drops a destroyed filter from
    // the widget by itself. The filter returns false so that the widget still gets the event and
    // really paints.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

// Tells a close and reshow from a resize in place: the window is visible before and after both,
// but only the first adds one to hides and one to shows. The caller installs it on the window.
class ShowHideCounter final : public QObject {
public:
    int shows = 0;
    int hides = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            ++shows;
        } else if (event->type() == QEvent::Hide) {
            ++hides;
        }
        return false;
    }
};

// Saves the image as a PNG, runs zbarimg on it through a pipe and returns the decoded text.
// Failures come back as text too, "(not saved)" or whatever little the tool printed, so a
// comparison with the expected URL fails and shows the reason. The temporary directory has to live
// until the pipe is closed, as the tool reads the file from it.
std::string DecodeWithZbar(const QImage& image) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("qr.png"));
    if (!image.save(file)) {
        return "(not saved)";
    }
    const std::string command =
        std::string(VELQUOR_ZBARIMG) + " -q --raw " + file.toStdString() + " 2>/dev/null";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 256> buffer{};
        // Each call takes at most 255 characters, so longer output is put together over several
        // rounds.
        while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) != nullptr) {
            out += buffer.data();
        }
        ::pclose(pipe);
    }
    // zbarimg ends its result with a newline that is not part of the symbol; one is removed.
    if (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

// The arguments belong to the whole process, so they are cleared on both sides of a test;
// otherwise a "/qrwidth" set by one test would size the windows of the next.
struct QrFormFixture : ::testing::Test {
    void SetUp() override { SetProcessArguments({}); }
    void TearDown() override { SetProcessArguments({}); }

    UiSync sync;
    FakeAddresses addresses;
    std::uint16_t port = 8080;
    // The returned function keeps a pointer to the fixture. Forms are locals of the test body, so
    // they are gone before the members it reads.
    TQrCodeForm::UrlSource Source() {
        return [this] { return GetUrl(addresses, port); };
    }
    // The work area need not start at 0,0 when a desktop panel takes the top or left edge, which
    // is why the expected positions add work.x() and work.y().
    static QRect WorkArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }
};

TEST_F(QrFormFixture, RecordsFromOtherThreadsShowResizeAndHide) {
    addresses.Set({"192.168.1.5"});
    TQrCodeForm form(sync, Source());
    ShowHideCounter counter;
    form.installEventFilter(&counter);
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::Tool));
    EXPECT_EQ(form.CurrentGeometry().Width, 203);
    EXPECT_EQ(form.CurrentGeometry().Height, 201);

    // Apply runs on a second thread while this one serves events. Joining straight away would
    // block the UI thread that the call may be waiting for, so the join comes after the flag is
    // set.
    const auto applyFromConnection = [&](const TQrFormSync& record) {
        std::atomic<bool> returned{false};
        std::thread connection([&] {
            form.Apply(record);
            returned = true;
        });
        EXPECT_TRUE(ServeUntil([&] { return returned.load(); }));
        connection.join();
    };

    // Top and Left are applied but the show places the window in the corner anyway.
    applyFromConnection({300, 250, 5, 7, true});
    ASSERT_TRUE(form.isVisible());
    const QRect work = WorkArea();
    // The window's outer corner meets the bottom right of the work area: in one of 800 x 600 at
    // the origin, a 300 x 250 window stands at 500,350.
    EXPECT_EQ(form.frameGeometry(),
              QRect(work.x() + work.width() - 300, work.y() + work.height() - 250, 300, 250));
    QrGeometry geometry = form.CurrentGeometry();
    EXPECT_EQ(geometry.Width, 300);
    EXPECT_EQ(geometry.Height, 250);
    // The published geometry has to give the place the window really took, not the 7 and 5 asked
    // for in the record.
    EXPECT_EQ(geometry.Left, work.x() + work.width() - 300);
    EXPECT_EQ(geometry.Top, work.y() + work.height() - 250);
    // The refresh timer runs while the window is shown and is stopped again by each way of hiding
    // it that is checked below.
    EXPECT_TRUE(Control<QTimer>(form, "Timer1")->isActive());
    EXPECT_EQ(Control<QTimer>(form, "Timer1")->interval(), 3000);
    EXPECT_EQ(Control<QLineEdit>(form, "Edit1")->text(),
              QStringLiteral("http://192.168.1.5:8080/"));
    EXPECT_EQ(counter.shows, 1);

    // Showing a visible window closes it and shows it again with the new size.
    applyFromConnection({220, 240, 0, 0, true});
    EXPECT_EQ(counter.hides, 1);
    EXPECT_EQ(counter.shows, 2);
    EXPECT_EQ(form.frameGeometry(),
              QRect(work.x() + work.width() - 220, work.y() + work.height() - 240, 220, 240));
    // The paint box follows the client area below the panel; the edit keeps its margins.
    const int clientWidth = form.width();
    EXPECT_EQ(Control<QrPaintBox>(form, "PaintBox1")->geometry(),
              QRect(0, 34, clientWidth, form.height() - 34));
    // The margins stay fixed while the width gives. With a client width of 220 the edit is 176
    // wide and ends at 184, and the button takes 189 to 212, leaving 8 at the right.
    EXPECT_EQ(Control<QLineEdit>(form, "Edit1")->geometry(), QRect(8, 6, clientWidth - 44, 21));
    EXPECT_EQ(Control<QToolButton>(form, "SpeedButton1")->geometry(),
              QRect(clientWidth - 31, 6, 23, 22));

    applyFromConnection({0, 0, 0, 0, false});
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(Control<QTimer>(form, "Timer1")->isActive());
    applyFromConnection({0, 0, 0, 0, false});  // hiding a hidden window changes nothing
    // One hide comes from the reshow above and one from the first hiding record; the second such
    // record adds none.
    EXPECT_EQ(counter.hides, 2);
    EXPECT_EQ(form.CurrentGeometry().Width, 220) << "a hide keeps the size";

    form.ShowForm();
    ASSERT_TRUE(form.isVisible());
    std::atomic<bool> returned{false};
    // CloseIfVisible is called from another thread as well, so it gets the same treatment as
    // Apply: serve events first, join afterwards.
    std::thread startPage([&] {
        form.CloseIfVisible();
        returned = true;
    });
    EXPECT_TRUE(ServeUntil([&] { return returned.load(); }));
    startPage.join();
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(Control<QTimer>(form, "Timer1")->isActive());
}

TEST_F(QrFormFixture, RefreshRepaintsOnlyWhenTheUrlChanges) {
    port = 80;
    addresses.Set({"127.0.0.1", "8.8.8.8", "192.168.1.5", "10.0.0.5"});
    TQrCodeForm form(sync, Source());
    PaintCounter drawn(Control<QrPaintBox>(form, "PaintBox1"));
    form.ShowForm();
    ASSERT_TRUE(ServeUntil([&] { return drawn.paints > 0; }));
    EXPECT_EQ(Control<QLineEdit>(form, "Edit1")->text(), QStringLiteral("http://192.168.1.5/"));
    EXPECT_EQ(Control<QrPaintBox>(form, "PaintBox1")->Bitmap().size(), QSize(31, 31));

    // Drains paints still pending from the show, so that a late one is not counted against the
    // refresh.
    QCoreApplication::processEvents();
    const int paints = drawn.paints;
    const qint64 bitmapKey = Control<QrPaintBox>(form, "PaintBox1")->Bitmap().cacheKey();
    form.RefreshUrl();
    QCoreApplication::processEvents();
    EXPECT_EQ(drawn.paints, paints);
    // An equal cache key means that the bitmap was left alone, not replaced by one that looks the
    // same.
    EXPECT_EQ(Control<QrPaintBox>(form, "PaintBox1")->Bitmap().cacheKey(), bitmapKey);

    addresses.Set({"10.0.0.5"});
    form.RefreshUrl();
    EXPECT_EQ(Control<QLineEdit>(form, "Edit1")->text(), QStringLiteral("http://10.0.0.5/"));
    // No events are processed between the refresh and this check, so the new symbol has to be
    // painted before RefreshUrl returns.
    EXPECT_GT(drawn.paints, paints);
    EXPECT_EQ(Control<QrPaintBox>(form, "PaintBox1")->Bitmap().size(), QSize(27, 27));

    // No address: "Wait..."; a failing address list leaves the text as it is.
    addresses.Set({"169.254.10.20"});
    form.RefreshUrl();
    EXPECT_EQ(Control<QLineEdit>(form, "Edit1")->text(), QStringLiteral("Wait..."));
    EXPECT_EQ(Control<QrPaintBox>(form, "PaintBox1")->Bitmap().size(), QSize(27, 27));
    addresses.fail = true;
    form.RefreshUrl();
    EXPECT_EQ(Control<QLineEdit>(form, "Edit1")->text(), QStringLiteral("Wait..."));
    form.close();
}

TEST_F(QrFormFixture, DrawsAScannableSymbolWithoutSmoothing) {
    addresses.Set({"192.168.1.5"});
    TQrCodeForm form(sync, Source());
    PaintCounter painted(Control<QrPaintBox>(form, "PaintBox1"));
    form.ShowForm();
    ASSERT_TRUE(ServeUntil([&] { return painted.paints > 0; }));
    // The conversion gives opaque 32-bit pixels whatever format the grab had, so they can be
    // compared with qRgb values directly.
    const QImage drawn = Control<QrPaintBox>(form, "PaintBox1")
                             ->grab()
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    // The designed client area: 203 x 201, of which the panel takes 34.
    EXPECT_EQ(form.size(), QSize(203, 201));
    ASSERT_EQ(drawn.size(), QSize(203, 167));
    int black = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QRgb pixel = drawn.pixel(x, y);
            // 167 is prime, so no symbol gets a whole number of pixels per module, and smooth
            // scaling would leave greys along the module edges.
            const bool pure = pixel == qRgb(0, 0, 0) || pixel == qRgb(255, 255, 255);
            ASSERT_TRUE(pure) << "smoothed pixel at " << x << "," << y;
            black += pixel == qRgb(0, 0, 0) ? 1 : 0;
            // The symbol's square is as high as the box and centred in its width: (203 - 167) / 2
            // = 18, so it covers columns 18 to 184 and the rest must be white.
            if (x < 18 || x >= 18 + 167) {
                ASSERT_EQ(pixel, qRgb(255, 255, 255)) << "outside the square at " << x;
            }
        }
    }
    // An all-white picture would pass the loop above.
    EXPECT_GT(black, 0);
    EXPECT_EQ(DecodeWithZbar(drawn), "http://192.168.1.5:8080/");
    form.close();
}

// The .local URL shows as text between the panel and the symbol, which keeps the IP address and
// still scans in the smaller box; the window keeps its size. No address, no line.
TEST_F(QrFormFixture, ShowsTheLocalUrlUnderTheIpOneAndKeepsTheSymbolOnTheIp) {
    addresses.Set({"192.168.1.5"});
    TQrCodeForm form(sync, Source());
    // Set before the first show, so that the line already has its place when the symbol is first
    // painted.
    form.SetLocalUrlSource([this] { return LocalNameUrl("mypc.local", port); });
    PaintCounter painted(Control<QrPaintBox>(form, "PaintBox1"));
    form.ShowForm();
    ASSERT_TRUE(ServeUntil([&] { return painted.paints > 0; }));
    auto* local = Control<QLineEdit>(form, "LocalUrl");
    EXPECT_EQ(Control<QLineEdit>(form, "Edit1")->text(),
              QStringLiteral("http://192.168.1.5:8080/"));
    EXPECT_EQ(local->text(), QStringLiteral("http://mypc.local:8080/"));
    EXPECT_TRUE(local->isVisible());
    EXPECT_TRUE(local->isReadOnly());
    EXPECT_EQ(form.size(), QSize(203, 201));
    // The expected places come from the layout function for the same client size, with the last
    // argument asking for the local line.
    const QrFormLayout layout = LayoutQrForm(203, 201, true);
    EXPECT_EQ(local->geometry(), QRect(layout.LocalLine.X, layout.LocalLine.Y,
                                       layout.LocalLine.Width, layout.LocalLine.Height));
    const QImage drawn = Control<QrPaintBox>(form, "PaintBox1")
                             ->grab()
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(drawn.size(), QSize(layout.PaintBox.Width, layout.PaintBox.Height));
    EXPECT_EQ(DecodeWithZbar(drawn), "http://192.168.1.5:8080/");

    addresses.Set({});
    form.RefreshUrl();
    EXPECT_EQ(Control<QLineEdit>(form, "Edit1")->text(), QStringLiteral("Wait..."));
    EXPECT_FALSE(local->isVisible());
    // With the line gone the box has its full height again, 201 - 34 = 167.
    EXPECT_EQ(Control<QrPaintBox>(form, "PaintBox1")->height(), 167);
    form.close();
}

TEST_F(QrFormFixture, CopyButtonPutsTheEditTextOnTheClipboard) {
    // The address list is empty here, so the window starts with the placeholder, and the button
    // copies that just as it would a URL.
    TQrCodeForm form(sync, Source());
    form.ShowForm();
    EXPECT_EQ(Control<QLineEdit>(form, "Edit1")->text(), QStringLiteral("Wait..."));
    EXPECT_TRUE(Control<QLineEdit>(form, "Edit1")->isReadOnly());
    EXPECT_FALSE(Control<QToolButton>(form, "SpeedButton1")->icon().isNull());
    // Other text is put there first, so the check below cannot pass on leftovers.
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    Control<QToolButton>(form, "SpeedButton1")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Wait..."));

    addresses.Set({"172.16.0.1"});
    form.RefreshUrl();
    Control<QToolButton>(form, "SpeedButton1")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("http://172.16.0.1:8080/"));
    form.close();
}

TEST_F(QrFormFixture, SizeOptionsAreOuterSizesAndMoveTheCornerPlacement) {
    SetProcessArguments({"/qrwidth=300", "/qrheight=x", "/qrtop=10", "/qrleft=20"});
    TQrCodeForm form(sync, Source());
    EXPECT_EQ(form.CurrentGeometry().Width, 300);
    TQrCodeForm designed(sync, Source());
    EXPECT_EQ(form.CurrentGeometry().Height, designed.CurrentGeometry().Height)
        << "not a whole number: the designed height";
    // Before the first show the options for top and left are reported as given; ShowForm then
    // moves the window to the corner regardless.
    EXPECT_EQ(form.CurrentGeometry().Top, 10);
    EXPECT_EQ(form.CurrentGeometry().Left, 20);
    form.ShowForm();
    const QRect work = WorkArea();
    EXPECT_EQ(form.frameGeometry().width(), 300);
    EXPECT_EQ(form.height(), 201) << "the designed client height";
    EXPECT_EQ(form.frameGeometry().topLeft(),
              QPoint(work.x() + work.width() - 300,
                     work.y() + work.height() - form.frameGeometry().height()));
    form.close();
    EXPECT_FALSE(form.isVisible());
}

TEST_F(QrFormFixture, HugeZeroAndNegativeSizesStayWithinTheWorkArea) {
    addresses.Set({"192.168.1.5"});
    const QRect work = WorkArea();
    // The window must lie inside the work area with at least one pixel each way, and the published
    // size must agree with the real frame. The paint box is checked by itself, since a child could
    // be larger than its window.
    const auto within = [&](const TQrCodeForm& form) {
        const QRect outer = form.frameGeometry();
        const QrGeometry published = form.CurrentGeometry();
        return work.contains(outer) && outer.width() >= 1 && outer.height() >= 1 &&
               published.Width == outer.width() && published.Height == outer.height() &&
               Control<QrPaintBox>(form, "PaintBox1")->width() <= work.width() &&
               Control<QrPaintBox>(form, "PaintBox1")->height() <= work.height();
    };
    struct Case {
        const char* what;
        TQrFormSync record;
        QSize outer;  // empty: only "within the work area" is known
    };
    // Width and height are fitted separately: one pixel too wide loses that pixel and keeps its
    // 240. The extreme values would overflow an int in a plain sum such as left + width, and a
    // window placed far off is moved without losing its size.
    const Case cases[] = {
        {"INT_MAX", {INT_MAX, INT_MAX, 0, 0, true}, work.size()},
        {"32767 square", {32767, 32767, 10, 10, true}, work.size()},
        {"one pixel too wide", {work.width() + 1, 240, 0, 0, true}, {work.width(), 240}},
        {"zero", {0, 0, 0, 0, true}, {}},
        {"negative", {-5, -300, 0, 0, true}, {}},
        {"INT_MIN", {INT_MIN, INT_MIN, INT_MIN, INT_MIN, true}, {}},
        {"huge, placed far off", {INT_MAX, 300, INT_MAX, INT_MAX, true}, {work.width(), 300}},
        {"normal, placed off-screen", {260, 300, -5000, 90000, true}, {260, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new form, so the size left by one record cannot help the next.
        TQrCodeForm form(sync, Source());
        std::atomic<bool> returned{false};
        std::thread connection([&] {
            form.Apply(c.record);
            returned = true;
        });
        EXPECT_TRUE(ServeUntil([&] { return returned.load(); }));
        connection.join();
        ASSERT_TRUE(form.isVisible());
        EXPECT_TRUE(within(form)) << form.frameGeometry().x() << "," << form.frameGeometry().y()
                                  << " " << form.frameGeometry().width() << "x"
                                  << form.frameGeometry().height();
        if (!c.outer.isEmpty()) {
            EXPECT_EQ(form.frameGeometry().size(), c.outer);
        }
        form.close();
    }

    // The options are fitted as well, before anything is shown.
    SetProcessArguments(
        {"/qrwidth=2147483647", "/qrheight=-2147483648", "/qrtop=-99999", "/qrleft=99999"});
    TQrCodeForm fromOptions(sync, Source());
    const QrGeometry g = fromOptions.CurrentGeometry();
    EXPECT_TRUE(work.contains(QRect(g.Left, g.Top, g.Width, g.Height)))
        << g.Left << "," << g.Top << " " << g.Width << "x" << g.Height;
    // The width has one right answer, the full work area. For the negative height only the fit is
    // checked.
    EXPECT_EQ(g.Width, work.width());
    fromOptions.ShowForm();
    EXPECT_TRUE(within(fromOptions));
    EXPECT_EQ(fromOptions.frameGeometry().width(), work.width());
    fromOptions.close();
}

// "/qr.api" may ask for a window the size of the screen: once hidden it must not keep that many
// pixels, and shown again it must be whole.
TEST_F(QrFormFixture, AHiddenWindowLetsGoOfItsPixelsAndIsWholeWhenShownAgain) {
    addresses.Set({"192.168.1.5"});
    const QRect work = WorkArea();
    TQrCodeForm form(sync, Source());
    PaintCounter painted(Control<QrPaintBox>(form, "PaintBox1"));
    // Reads the size of the buffer Qt keeps for the window's pixels; without a buffer the result
    // is QSize(), which is -1 x -1.
    const auto pixelsHeld = [&] {
        const QBackingStore* store = form.backingStore();
        return store == nullptr ? QSize() : store->size();
    };
    // Shown as asked, frame included (it may come after the first paint), and drawn whole.
    const auto wholeSince = [&](int paints) {
        return painted.paints > paints && form.frameGeometry().size() == work.size() &&
               pixelsHeld() == form.size();
    };
    const auto sizes = [&] {
        return "window " + std::to_string(form.frameGeometry().width()) + "x" +
               std::to_string(form.frameGeometry().height()) + ", pixels held " +
               std::to_string(pixelsHeld().width()) + "x" + std::to_string(pixelsHeld().height());
    };
    std::atomic<bool> returned{false};
    std::thread connection([&] {
        form.Apply({work.width(), work.height(), 0, 0, true});
        returned = true;
    });
    EXPECT_TRUE(ServeUntil([&] { return returned.load(); }));
    connection.join();
    ASSERT_TRUE(ServeUntil([&] { return wholeSince(0); })) << sizes();

    form.close();
    // Both outcomes count as released: a 1 x 1 buffer gives 1, and no buffer gives -1 * -1, which
    // is 1 as well.
    EXPECT_TRUE(ServeUntil([&] { return pixelsHeld().width() * pixelsHeld().height() <= 1; }))
        << sizes();

    // Taken while the window is hidden, so the reshow has to paint anew to satisfy wholeSince.
    const int before = painted.paints;
    form.ShowForm();
    EXPECT_TRUE(ServeUntil([&] { return wholeSince(before); })) << sizes();
    form.close();
}

}  // namespace
}  // namespace velquor
