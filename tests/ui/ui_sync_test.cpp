#include "ui/ui_sync.h"

#include <QEvent>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "http/handler.h"
#include "support/qt_test_support.h"

namespace velquor {
namespace {

using testing::ServeUntil;

TEST(UiSync, RunsOnTheUiThreadWhileTheCallerWaits) {
    UiSync sync;
    QThread* ui = QThread::currentThread();
    std::atomic<bool> ranOnUi{false};
    std::atomic<bool> returned{false};
    int value = 0;
    std::thread caller([&] {
        const bool ran = sync.Call([&] {
            ranOnUi = QThread::currentThread() == ui;
            value = 42;
        });
        // The caller sees the operation's effect as soon as Call returns.
        EXPECT_TRUE(ran);
        EXPECT_EQ(value, 42);
        returned = true;
    });
    EXPECT_TRUE(ServeUntil([&] { return returned.load(); }));
    caller.join();
    EXPECT_TRUE(ranOnUi);

    // On the UI thread itself the operation runs at once, without the event loop.
    bool direct = false;
    EXPECT_TRUE(sync.Call([&] { direct = true; }));
    EXPECT_TRUE(direct);
}

TEST(UiSync, ExceptionsReachTheCaller) {
    UiSync sync;
    std::atomic<bool> caught{false};
    std::thread caller([&] {
        try {
            sync.Call([] { throw std::runtime_error("memo gone"); });
        } catch (const std::runtime_error& e) {
            caught = std::string(e.what()) == "memo gone";
        }
    });
    EXPECT_TRUE(ServeUntil([&] { return caught.load(); }));
    caller.join();
}

TEST(UiSync, ServePendingRunsQueuedCallsWithoutTheEventLoop) {
    UiSync sync;
    constexpr int kThreads = 4;
    std::atomic<int> ran{0};
    std::atomic<int> done{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < kThreads; ++i) {
        callers.emplace_back([&] {
            sync.Call([&] { ++ran; });
            ++done;
        });
    }
    // Only ServePending, as a stop's pump calls it: no processEvents here.
    for (int round = 0; round < 20000 && done.load() < kThreads; ++round) {
        sync.ServePending();
        QThread::usleep(100);
    }
    EXPECT_EQ(done.load(), kThreads);
    for (auto& t : callers) {
        t.join();
    }
    EXPECT_EQ(ran.load(), kThreads);
    QCoreApplication::processEvents();  // the stale wake-ups find nothing to do
}

TEST(UiSync, ABusyUiThreadMakesTheCallUnavailableAndTheOperationNeverRuns) {
    UiSync sync(std::chrono::milliseconds(20));
    std::atomic<int> ran{0};
    std::atomic<bool> unavailable{false};
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        try {
            sync.Call([&] { ++ran; });
        } catch (const ServiceUnavailable&) {
            unavailable = true;
        }
        returned = true;
    });
    // The UI thread is busy: it waits for the caller without serving any event.
    for (int i = 0; i < 20000 && !returned.load(); ++i) {
        QThread::usleep(500);
    }
    const bool returnedWhileBusy = returned.load();
    ServeUntil([&] { return returned.load(); });  // release a caller that would wait for ever
    caller.join();
    EXPECT_TRUE(returnedWhileBusy);
    EXPECT_TRUE(unavailable);
    // The wake-up is still queued: when the UI thread gets to it, nothing runs.
    QCoreApplication::processEvents();
    sync.ServePending();
    EXPECT_EQ(ran.load(), 0);

    // A started operation is waited for to its end, however long past the bound it takes: it
    // holds the UI thread until a later caller has given up.
    std::atomic<bool> laterGaveUp{false};
    std::atomic<bool> firstRan{false};
    std::thread first([&] {
        firstRan = sync.Call([&] {
            std::thread later([&] {
                try {
                    sync.Call([&] { ++ran; });
                } catch (const ServiceUnavailable&) {
                    laterGaveUp = true;
                }
            });
            later.join();
        });
    });
    EXPECT_TRUE(ServeUntil([&] { return firstRan.load(); }));
    first.join();
    EXPECT_TRUE(laterGaveUp);
    QCoreApplication::processEvents();
    EXPECT_EQ(ran.load(), 0);
}

// Stands for a UI thread too busy to serve: takes the wake-up that each queued call sends and
// serves nothing, so the test knows when a caller is waiting.
class SwallowedWakeUps final : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() != QEvent::MetaCall) {
            return false;
        }
        ++count;
        return true;
    }
};

TEST(UiSync, ShutdownReleasesWaitingCallersAndRefusesNewOnes) {
    UiSync sync;
    SwallowedWakeUps busy;
    sync.installEventFilter(&busy);
    std::atomic<int> ran{0};
    std::atomic<int> abandoned{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 3; ++i) {
        callers.emplace_back([&] {
            if (!sync.Call([&] { ++ran; })) {
                ++abandoned;
            }
        });
    }
    // A call wakes the UI thread once it is queued: all three wait now.
    ASSERT_TRUE(ServeUntil([&] { return busy.count == 3; }));
    EXPECT_EQ(abandoned.load(), 0);
    sync.BeginShutdown();
    for (auto& t : callers) {
        t.join();
    }
    std::thread late([&] {
        if (!sync.Call([&] { ++ran; })) {
            ++abandoned;
        }
    });
    late.join();
    // Nothing that was queued may run once shutdown has begun, wake-up or not.
    sync.removeEventFilter(&busy);
    QCoreApplication::processEvents();
    sync.ServePending();
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(abandoned.load(), 4);
}

}  // namespace
}  // namespace velquor
