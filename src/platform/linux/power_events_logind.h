#pragma once

#include <QDBusConnection>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/power_events.h"

namespace velquor {

class HeldDescriptor;

// logind's PrepareForSleep on the system bus: true before the system sleeps (suspend), false
// after it woke up (resume). Delivered on the thread that owns this object.
//
// logind sends PrepareForSleep(true) and goes to sleep at once unless someone holds a delay
// inhibitor; then it waits until that is closed (at most InhibitDelayMaxSec, 5 s by default).
// So one is held from Start on, handed to the suspend's done call, which closes it once the
// server has stopped, and taken anew on resume.
class LogindPowerEvents final : public QObject, public IPowerEvents {
    Q_OBJECT

public:
    explicit LogindPowerEvents(QDBusConnection bus = QDBusConnection::systemBus(),
                               QObject* parent = nullptr);
    ~LogindPowerEvents() override;

    bool Start(std::function<void(PowerEvent, PowerEventDone)> callback) override;
    void Stop() override;

private Q_SLOTS:
    void OnPrepareForSleep(bool start);

private:
    // Asks for a delay inhibitor without waiting for the answer: logind may be slow, and the UI
    // thread must not stall on it.
    void TakeInhibitor();
    void ReleaseInhibitor();

    QDBusConnection bus_;
    std::function<void(PowerEvent, PowerEventDone)> callback_;
    bool connected_ = false;
    std::shared_ptr<HeldDescriptor> inhibitor_;
    // Counts suspends and stops, so that an answer to an older request is let go at once
    // instead of holding the system back.
    std::uint64_t generation_ = 0;
};

}  // namespace velquor
