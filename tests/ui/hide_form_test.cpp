/*
 * Drives a real THideForm through its child widgets, looked up by name, and through the callbacks
 * given to its constructor. The test's own thread is the UI thread: it appends log lines directly,
 * while lines written by a std::thread reach the memo once ServeUntil serves the UI. The threaded
 * tests therefore hold off serving on purpose, note whether the writer came back, and only then
 * serve and join. Menu tests reach the actions by their position in PopupMenu1, so reordering the
 * menu means changing the indexes here.
 */
#include "ui/hide_form.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/qt_test_support.h"
#include "ui/ui_sync.h"

namespace velquor {
namespace {

using testing::Control;
using testing::ServeUntil;

// Splitting an empty text yields one empty string, so empty entries are removed and an untouched
// memo counts as zero lines. Blank lines between entries vanish as well and cannot be checked
// through this helper.
QStringList MemoLines(const THideForm& form) {
    QStringList lines =
        Control<QPlainTextEdit>(form, "Memo1")->toPlainText().split(QLatin1Char('\n'));
    lines.removeAll(QString());
    return lines;
}

TEST(THideForm, TitleLayoutAndTrayAsDesigned) {
    UiSync sync;
    THideForm form(sync, "192.168.1.5", true, {});
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Velquor - 192.168.1.5"));
    THideForm noAddress(sync, "", false, {});
    EXPECT_EQ(noAddress.windowTitle(), QStringLiteral("Velquor - "));

    form.show();
    ASSERT_TRUE(ServeUntil([&] { return form.isVisible(); }));
    EXPECT_EQ(form.size(), QSize(579, 246));
    EXPECT_EQ(Control<QFrame>(form, "Panel1")->geometry(), QRect(0, 0, 579, 35));
    // Panel and memo share the form's height without a gap: 35 + 211 = 246.
    EXPECT_EQ(Control<QPlainTextEdit>(form, "Memo1")->geometry(), QRect(0, 35, 579, 211));
    EXPECT_EQ(Control<QCheckBox>(form, "CheckBox1")->geometry(), QRect(16, 10, 97, 17));
    EXPECT_EQ(Control<QCheckBox>(form, "CheckBox1")->text(), QStringLiteral("&Logging"));
    EXPECT_TRUE(Control<QCheckBox>(form, "CheckBox1")->isChecked());
    EXPECT_TRUE(Control<QPlainTextEdit>(form, "Memo1")->isReadOnly());
    EXPECT_EQ(Control<QPlainTextEdit>(form, "Memo1")->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_TRUE(Control<QPlainTextEdit>(form, "Memo1")->toPlainText().isEmpty());

    EXPECT_EQ(Control<QSystemTrayIcon>(form, "TrayIcon1")->toolTip(), QStringLiteral("Velquor"));
    EXPECT_FALSE(Control<QSystemTrayIcon>(form, "TrayIcon1")->icon().isNull());
    // A QIcon can be non-null and still have nothing to draw, so an actual pixmap is requested
    // too.
    EXPECT_FALSE(Control<QSystemTrayIcon>(form, "TrayIcon1")->icon().pixmap(16, 16).isNull());
    QStringList items;
    for (const QAction* action : Control<QMenu>(form, "PopupMenu1")->actions()) {
        // Separators are kept as entries because they take up indexes: in the list below the
        // Require item is 2, the new key 3, About 5 and Exit 6, the positions that later tests
        // trigger.
        items << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    EXPECT_EQ(items, (QStringList{"&URL...", "-", "Require &pairing key", "&New pairing key", "-",
                                  "&About...", "&Exit"}));
    form.hide();
}

TEST(THideForm, WriteLogFollowsTheGateAndStampsEachLine) {
    UiSync sync;
    THideForm form(sync, "", true, {});
    // Called on the UI thread, so the line is in the memo on return and no serving is needed
    // before the check.
    form.WriteLog("Start HttpServer Port=8080");
    ASSERT_EQ(MemoLines(form).size(), 1);
    // The C locale's time separator is the colon; milliseconds follow a colon too.
    const QRegularExpression stamped(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}:\\d{3} "
                       "Start HttpServer Port=8080$"));
    EXPECT_TRUE(stamped.match(MemoLines(form).front()).hasMatch())
        << MemoLines(form).front().toStdString();

    // Unticking drops lines; ticking again resumes with the next one.
    Control<QCheckBox>(form, "CheckBox1")->setChecked(false);
    EXPECT_FALSE(form.GateOpen());
    for (int i = 0; i < 3; ++i) {
        form.WriteLog("Get(200) /move.api x=1,y=1");
    }
    Control<QCheckBox>(form, "CheckBox1")->setChecked(true);
    form.WriteLog("Stop HttpServer");
    const QStringList lines = MemoLines(form);
    // One line from before the gate closed, none of the three written while it was closed, one
    // after it opened: 1 + 0 + 1.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" Stop HttpServer")));

    // Lines from another thread reach the memo through the UI thread.
    std::thread connection([&] { form.WriteLog("Get(200) /pos.api"); });
    // This join blocks the UI thread, so it returns only because WriteLog does not wait for that
    // thread.
    connection.join();
    EXPECT_TRUE(ServeUntil(
        [&] { return MemoLines(form).back().endsWith(QStringLiteral(" Get(200) /pos.api")); }));
}

TEST(THideForm, WritersNeverWaitForABusyUiThreadAndLinesBeyondTheQueueAreCounted) {
    UiSync sync;
    THideForm form(sync, "", true, {});
    // With a capacity of 1000, which the literal 999 below relies on, 1012 lines are written:
    // numbers 0 to 999 are queued and 1000 to 1011 are dropped.
    constexpr int kQueued = static_cast<int>(PendingLogLines::kDefaultCapacity);
    constexpr int kDropped = 12;
    std::atomic<bool> returned{false};
    std::thread connection([&] {
        for (int i = 0; i < kQueued + kDropped; ++i) {
            form.WriteLog("Get(200) /app.js " + std::to_string(i));
        }
        returned = true;
    });
    // The UI thread serves nothing here: a writer that waited for it would never return.
    for (int i = 0; i < 20000 && !returned.load(); ++i) {
        // Up to 20000 sleeps of 500 microseconds give the writer at least 10 seconds before the
        // test gives up on it.
        QThread::usleep(500);
    }
    // Read before anything is served: serving would let a waiting writer finish and so hide that
    // it had waited.
    const bool returnedWithoutUi = returned.load();
    ServeUntil([&] { return returned.load(); });  // release a faulty writer before joining
    connection.join();
    EXPECT_TRUE(returnedWithoutUi);
    EXPECT_TRUE(MemoLines(form).isEmpty()) << "nothing is appended off the UI thread";

    // Once the UI thread gets to them, the queued lines appear in order, then the count of the
    // lines that found the queue full.
    ASSERT_TRUE(ServeUntil([&] { return MemoLines(form).size() >= kQueued + 1; }));
    const QStringList lines = MemoLines(form);
    ASSERT_EQ(lines.size(), kQueued + 1);
    EXPECT_TRUE(lines.front().endsWith(QStringLiteral(" Get(200) /app.js 0")));
    EXPECT_TRUE(lines[kQueued - 1].endsWith(QStringLiteral(" Get(200) /app.js 999")));
    EXPECT_TRUE(lines.back().endsWith(QStringLiteral(" (12 log lines dropped)")))
        << lines.back().toStdString();

    // The count starts again: the next line is simply appended.
    form.WriteLog("Stop HttpServer");
    EXPECT_TRUE(MemoLines(form).back().endsWith(QStringLiteral(" Stop HttpServer")));
    // The 1000 queued lines, the line with the dropped count and this last one: 1002.
    EXPECT_EQ(MemoLines(form).size(), kQueued + 2);
}

TEST(THideForm, WithoutDebugNothingIsWrittenAndNobodyWaits) {
    UiSync sync;
    THideForm form(sync, "", false, {});
    EXPECT_FALSE(form.GateOpen());
    std::atomic<bool> returned{false};
    std::thread connection([&] {
        form.WriteLog("Get(200) /move.api x=1,y=1");
        returned = true;
    });
    // The UI thread serves nothing here: a writer that waited for it would never return.
    for (int i = 0; i < 2000 && !returned.load(); ++i) {
        QThread::usleep(500);
    }
    const bool returnedWithoutUi = returned.load();
    ServeUntil([&] { return returned.load(); });  // release a faulty writer before joining
    connection.join();
    EXPECT_TRUE(returnedWithoutUi);
    // Unticking first makes the tick that follows a real change; even then the gate stays closed
    // without debug mode.
    Control<QCheckBox>(form, "CheckBox1")->setChecked(false);
    Control<QCheckBox>(form, "CheckBox1")->setChecked(true);
    form.WriteLog("Stop HttpServer");
    EXPECT_TRUE(Control<QPlainTextEdit>(form, "Memo1")->toPlainText().isEmpty());
}

TEST(THideForm, MenuAndTrayClickReachTheirHandlersAndExitClosesTheQrWindowFirst) {
    UiSync sync;
    int shown = 0;
    int abouts = 0;
    int closes = 0;
    int pairingToggles = 0;
    int newKeys = 0;
    // Starts as true so that the final check passes only if the close callback ran and found the
    // window hidden.
    bool qrVisibleAtClose = true;
    // Declared before the form, which is given its address, so that it is destroyed after the
    // form.
    QWidget qrWindow(nullptr, Qt::Tool);
    THideForm form(sync, "", false,
                   {[&] { ++shown; }, [&] { ++abouts; },
                    [&] {
                        ++closes;
                        qrVisibleAtClose = qrWindow.isVisible();
                    },
                    [&] { ++pairingToggles; }, [&] { ++newKeys; }});
    form.SetQrWindow(&qrWindow);

    emit Control<QSystemTrayIcon>(form, "TrayIcon1")->activated(QSystemTrayIcon::Trigger);
    emit Control<QSystemTrayIcon>(form, "TrayIcon1")
        ->activated(QSystemTrayIcon::Context);  // right button: menu only
    EXPECT_EQ(shown, 1);
    const QList<QAction*> actions = Control<QMenu>(form, "PopupMenu1")->actions();
    // trigger() does nothing on a disabled action, so the Require item has to be enabled first;
    // the new key item is enabled by the third flag further down.
    form.ShowPairingItems({true, false, false});
    actions[0]->trigger();
    actions[2]->trigger();
    actions[5]->trigger();
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(pairingToggles, 1);
    EXPECT_EQ(abouts, 1);
    form.ShowPairingItems({true, true, true});
    actions[3]->trigger();
    EXPECT_EQ(newKeys, 1);

    qrWindow.show();
    ASSERT_TRUE(ServeUntil([&] { return qrWindow.isVisible(); }));
    actions[6]->trigger();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(qrVisibleAtClose);
    EXPECT_FALSE(qrWindow.isVisible());
}

// The items show what the session tells them; the toolkit's own flip of the check mark at a click
// does not last past the session's answer.
TEST(THideForm, PairingItemsShowTheStateTheyAreGiven) {
    UiSync sync;
    THideForm form(sync, "", false, {});
    const QList<QAction*> actions = Control<QMenu>(form, "PopupMenu1")->actions();
    QAction* require = actions[2];
    QAction* newKey = actions[3];
    EXPECT_TRUE(require->isCheckable());
    EXPECT_FALSE(newKey->isCheckable());
    const struct {
        PairingMenuState state;
        bool requireEnabled;
        bool checked;
        bool newKeyEnabled;
    } cases[] = {
        {{}, false, false, false},
        {{true, false, false}, true, false, false},
        {{true, true, true}, true, true, true},
        {{true, true, false}, true, true, false},
    };
    for (const auto& c : cases) {
        // Starts from the opposite check mark, as a click would leave it, so that a call that did
        // not set the mark would fail.
        require->setChecked(!c.checked);
        form.ShowPairingItems(c.state);
        EXPECT_EQ(require->isEnabled(), c.requireEnabled);
        EXPECT_EQ(require->isChecked(), c.checked);
        EXPECT_EQ(newKey->isEnabled(), c.newKeyEnabled);
    }
}

}  // namespace
}  // namespace velquor
