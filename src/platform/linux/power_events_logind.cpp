#include "platform/linux/power_events_logind.h"

#include <utility>

namespace velquor {
namespace {

const char* const kService = "org.freedesktop.login1";
const char* const kPath = "/org/freedesktop/login1";
const char* const kInterface = "org.freedesktop.login1.Manager";
const char* const kSignal = "PrepareForSleep";

}  // namespace

LogindPowerEvents::LogindPowerEvents(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

LogindPowerEvents::~LogindPowerEvents() {
    Stop();
}

bool LogindPowerEvents::Start(std::function<void(PowerEvent)> callback) {
    Stop();
    if (!bus_.isConnected()) {
        return false;
    }
    callback_ = std::move(callback);
    connected_ = bus_.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                              QString::fromLatin1(kInterface), QString::fromLatin1(kSignal), this,
                              SLOT(OnPrepareForSleep(bool)));
    if (!connected_) {
        callback_ = nullptr;
    }
    return connected_;
}

void LogindPowerEvents::Stop() {
    if (connected_) {
        bus_.disconnect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                        QString::fromLatin1(kInterface), QString::fromLatin1(kSignal), this,
                        SLOT(OnPrepareForSleep(bool)));
        connected_ = false;
    }
    callback_ = nullptr;
}

void LogindPowerEvents::OnPrepareForSleep(bool start) {
    if (callback_) {
        callback_(start ? PowerEvent::Suspend : PowerEvent::Resume);
    }
}

}  // namespace velquor
