/*
 * Gives UiCallQueue its two hooks on Qt: whether the caller is on this object's thread, and a
 * queued event there that runs ServePending.
 */
#include "ui/ui_sync.h"

#include <QMetaObject>
#include <QThread>

namespace velquor {

// QObject is the first base, so it is built before the queue receives hooks that call on it.
UiSync::UiSync(std::chrono::milliseconds startBound, QObject* parent)
    : QObject(parent),
      UiCallQueue(startBound, UiThreadHooks{[this] { return QThread::currentThread() == thread(); },
                                            [this] {
                                                // Dropped by Qt if this object is gone by then.
                                                QMetaObject::invokeMethod(
                                                    this, [this] { ServePending(); },
                                                    Qt::QueuedConnection);
                                            }}) {}

}  // namespace velquor
