/*
 * Turns logind's sleep signal into Suspend and Resume callbacks, with a delay inhibitor held as a
 * file descriptor in between. The descriptor arrives asynchronously, so a generation number
 * decides whether an answer still belongs to the current state. On suspend its ownership moves
 * into the done function passed to the callback; on resume a new one is requested.
 */
#include "platform/linux/power_events_logind.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <utility>

namespace velquor {

// A file descriptor that may be closed from any thread, once; closed at the latest when the last
// owner lets go of it.
class HeldDescriptor {
public:
    explicit HeldDescriptor(int fd) : fd_(fd) {}
    ~HeldDescriptor() { Close(); }
    HeldDescriptor(const HeldDescriptor&) = delete;
    HeldDescriptor& operator=(const HeldDescriptor&) = delete;

    void Close() {
        // The exchange gives the descriptor to one caller; a later or concurrent one gets -1 and
        // cannot close a number the system has since reused.
        const int fd = fd_.exchange(-1);
        if (fd >= 0) {
            ::close(fd);
        }
    }

private:
    std::atomic<int> fd_;
};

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

bool LogindPowerEvents::Start(std::function<void(PowerEvent, PowerEventDone)> callback) {
    // A repeated Start replaces the earlier callback and subscription, so one signal is not
    // delivered twice.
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
        return false;
    }
    // Requested only once the signal is connected: without it, no suspend would release the
    // inhibitor.
    TakeInhibitor();
    return true;
}

void LogindPowerEvents::Stop() {
    if (connected_) {
        bus_.disconnect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                        QString::fromLatin1(kInterface), QString::fromLatin1(kSignal), this,
                        SLOT(OnPrepareForSleep(bool)));
        connected_ = false;
    }
    callback_ = nullptr;
    ReleaseInhibitor();
}

void LogindPowerEvents::TakeInhibitor() {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kInterface), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Velquor")
         << QStringLiteral("Stops its HTTP server before the system sleeps")
         << QStringLiteral("delay");
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    // After a first Start this is 1; if a suspend raises the member to 2 before the answer
    // arrives, 1 no longer matches and the new descriptor is closed.
    const std::uint64_t generation = generation_;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
                if (reply.isError() || !reply.value().isValid()) {
                    return;  // no inhibitor (no logind, or not allowed): suspend just stops late
                }
                // The reply's descriptor is closed with the reply: keep a copy of our own.
                const int fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
                if (fd < 0) {
                    return;
                }
                auto held = std::make_shared<HeldDescriptor>(fd);
                if (generation == generation_) {
                    inhibitor_ = std::move(held);
                }
                // Otherwise a suspend or a stop came first: `held` closes here.
            });
}

void LogindPowerEvents::ReleaseInhibitor() {
    // Raised even when nothing is held, because a request may still be under way. A descriptor
    // already handed to a suspend's done function is not touched here.
    ++generation_;
    if (inhibitor_) {
        inhibitor_->Close();
        inhibitor_.reset();
    }
}

void LogindPowerEvents::OnPrepareForSleep(bool start) {
    if (start) {
        // An answer still under way must not be stored now: this suspend's done function would not
        // know of it and could not close it.
        ++generation_;
        // The sleep waits until the program has acted on it, at most logind's delay limit.
        std::shared_ptr<HeldDescriptor> held = std::move(inhibitor_);
        inhibitor_.reset();
        if (callback_) {
            // The done function shares ownership, so dropping its last copy uncalled also closes
            // the descriptor. Without a callback, it closes on return.
            callback_(PowerEvent::Suspend, [held] {
                if (held) {
                    held->Close();
                }
            });
        }
        return;
    }
    // The suspend gave the previous inhibitor away, so the next sleep needs a new one.
    TakeInhibitor();
    if (callback_) {
        callback_(PowerEvent::Resume, [] {});
    }
}

}  // namespace velquor
