#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace velquor {

// SIGTERM and SIGINT end the program as "&Exit" does: the signal handler only writes a byte
// into a pipe, and the UI thread's event loop reads it and calls the handler there.
class StopSignals final : public QObject {
public:
    explicit StopSignals(std::function<void()> onStop, QObject* parent = nullptr);
    ~StopSignals() override;

private:
    std::function<void()> onStop_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace velquor
