#pragma once

#include <QObject>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace velquor {

// The program's synchronised call: a thread hands an operation to the UI thread (Qt's main
// thread) and waits until it has run; on the UI thread it runs at once. Queued operations run
// from the event loop, from nested loops of modal dialogs, and from ServePending, which a stop
// on the UI thread calls while it waits for connections that wait here. Once shutdown has begun,
// waiting and new calls from other threads return at once without running, so nothing hangs.
class UiSync final : public QObject {
public:
    // Created on the UI thread.
    explicit UiSync(QObject* parent = nullptr);
    ~UiSync() override;

    // True when the operation ran; an exception it raised reaches the caller.
    bool Call(const std::function<void()>& operation);
    // Runs what is queued when called on the UI thread; does nothing elsewhere.
    void ServePending();
    void BeginShutdown();

    bool OnUiThread() const;

private:
    struct Job {
        const std::function<void()>* operation = nullptr;
        bool finished = false;
        bool ran = false;
        std::exception_ptr error;
    };

    std::mutex mutex_;
    std::condition_variable finished_;
    std::deque<std::shared_ptr<Job>> queue_;
    bool shuttingDown_ = false;
};

}  // namespace velquor
