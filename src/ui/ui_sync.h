#pragma once

#include <QObject>

#include <chrono>

#include "ui/logic/ui_call_queue.h"

namespace velquor {

// The synchronised call on Qt: the UI thread is the thread the object was created on, and a
// queued call wakes it, so queued operations run from the event loop and from the nested loops
// of modal dialogs alike.
class UiSync final : public QObject, public UiCallQueue {
public:
    // Created on the UI thread.
    explicit UiSync(std::chrono::milliseconds startBound = UiCallQueue::kDefaultStartBound,
                    QObject* parent = nullptr);
};

}  // namespace velquor
