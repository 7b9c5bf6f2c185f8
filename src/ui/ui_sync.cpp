#include "ui/ui_sync.h"

#include <QMetaObject>
#include <QThread>

namespace velquor {

UiSync::UiSync(std::chrono::milliseconds startBound, QObject* parent)
    : QObject(parent), queue_(startBound) {}

UiSync::~UiSync() {
    BeginShutdown();
}

bool UiSync::OnUiThread() const {
    return QThread::currentThread() == thread();
}

bool UiSync::Call(const std::function<void()>& operation) {
    return Call(operation, queue_.StartBound());
}

bool UiSync::CallWithoutBound(const std::function<void()>& operation) {
    return Call(operation, std::nullopt);
}

bool UiSync::Call(const std::function<void()>& operation,
                  std::optional<std::chrono::milliseconds> startBound) {
    if (OnUiThread()) {
        operation();
        return true;
    }
    return queue_.Call(
        operation,
        [this] {
            QMetaObject::invokeMethod(
                this, [this] { ServePending(); }, Qt::QueuedConnection);
        },
        startBound);
}

void UiSync::ServePending() {
    if (OnUiThread()) {
        queue_.ServePending();
    }
}

void UiSync::BeginShutdown() {
    queue_.BeginShutdown();
}

}  // namespace velquor
