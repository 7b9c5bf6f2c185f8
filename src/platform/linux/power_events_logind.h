#pragma once

#include <QDBusConnection>
#include <QObject>

#include <functional>

#include "platform/power_events.h"

namespace velquor {

// logind's PrepareForSleep on the system bus: true before the system sleeps (suspend), false
// after it woke up (resume). Delivered on the thread that owns this object.
class LogindPowerEvents final : public QObject, public IPowerEvents {
    Q_OBJECT

public:
    explicit LogindPowerEvents(QDBusConnection bus = QDBusConnection::systemBus(),
                               QObject* parent = nullptr);
    ~LogindPowerEvents() override;

    bool Start(std::function<void(PowerEvent)> callback) override;
    void Stop() override;

private Q_SLOTS:
    void OnPrepareForSleep(bool start);

private:
    QDBusConnection bus_;
    std::function<void(PowerEvent)> callback_;
    bool connected_ = false;
};

}  // namespace velquor
