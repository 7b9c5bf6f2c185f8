#include "ui/ui_sync.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace velquor {

UiSync::UiSync(QObject* parent) : QObject(parent) {}

UiSync::~UiSync() {
    BeginShutdown();
}

bool UiSync::OnUiThread() const {
    return QThread::currentThread() == thread();
}

bool UiSync::Call(const std::function<void()>& operation) {
    if (OnUiThread()) {
        operation();
        return true;
    }
    auto job = std::make_shared<Job>();
    job->operation = &operation;
    {
        std::lock_guard lock(mutex_);
        if (shuttingDown_) {
            return false;
        }
        queue_.push_back(job);
    }
    // One wake-up per job; a wake-up that finds the queue already served costs nothing.
    QMetaObject::invokeMethod(
        this, [this] { ServePending(); }, Qt::QueuedConnection);
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return job->finished; });
    if (job->error) {
        std::rethrow_exception(job->error);
    }
    return job->ran;
}

void UiSync::ServePending() {
    if (!OnUiThread()) {
        return;
    }
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                return;
            }
            job = queue_.front();
            queue_.pop_front();
        }
        std::exception_ptr error;
        try {
            (*job->operation)();
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            job->error = error;
            job->ran = true;
            job->finished = true;
        }
        finished_.notify_all();
    }
}

void UiSync::BeginShutdown() {
    {
        std::lock_guard lock(mutex_);
        shuttingDown_ = true;
        for (const auto& job : queue_) {
            job->finished = true;
        }
        queue_.clear();
    }
    finished_.notify_all();
}

}  // namespace velquor
