#include "ui/ui_sync.h"

#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "qt_test_support.h"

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

TEST(UiSync, ShutdownReleasesWaitingCallersAndRefusesNewOnes) {
    UiSync sync;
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
    // Give the callers time to queue without serving them: the UI thread is "busy".
    QThread::msleep(50);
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
    QCoreApplication::processEvents();
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(abandoned.load(), 4);
}

}  // namespace
}  // namespace velquor
