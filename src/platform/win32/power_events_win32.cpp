#include "platform/win32/power_events_win32.h"

#include <windows.h>

// The suspend-and-resume registration of powrprof.dll, which mingw-w64's headers do not declare.
extern "C" {
using VelquorDeviceNotifyCallback = ULONG(CALLBACK*)(PVOID context, ULONG type, PVOID setting);
struct VelquorDeviceNotifySubscribeParameters {
    VelquorDeviceNotifyCallback Callback;
    PVOID Context;
};
DWORD WINAPI PowerRegisterSuspendResumeNotification(DWORD flags, HANDLE recipient,
                                                    PVOID* registrationHandle);
DWORD WINAPI PowerUnregisterSuspendResumeNotification(PVOID registrationHandle);
}

namespace velquor {
namespace {

constexpr DWORD kDeviceNotifyCallback = 2;  // DEVICE_NOTIFY_CALLBACK

ULONG CALLBACK PowerNotifyCallback(PVOID context, ULONG type, PVOID /*setting*/) {
    return static_cast<Win32PowerEvents*>(context)->Notify(type);
}

// The subscription must outlive the registration; one object per registration keeps it so.
VelquorDeviceNotifySubscribeParameters gParameters{};

}  // namespace

Win32PowerEvents::~Win32PowerEvents() {
    Stop();
}

bool Win32PowerEvents::Start(std::function<void(PowerEvent, PowerEventDone)> callback) {
    Stop();
    {
        const std::lock_guard<std::mutex> guard(lock_);
        callback_ = std::move(callback);
    }
    gParameters = {PowerNotifyCallback, this};
    PVOID handle = nullptr;
    if (PowerRegisterSuspendResumeNotification(kDeviceNotifyCallback, &gParameters, &handle) !=
        ERROR_SUCCESS) {
        const std::lock_guard<std::mutex> guard(lock_);
        callback_ = nullptr;
        return false;
    }
    registration_ = handle;
    return true;
}

void Win32PowerEvents::Stop() {
    if (registration_ != nullptr) {
        PowerUnregisterSuspendResumeNotification(registration_);
        registration_ = nullptr;
    }
    // A callback already running finishes before the lock is had; none begins after.
    const std::lock_guard<std::mutex> guard(lock_);
    callback_ = nullptr;
}

std::uint32_t Win32PowerEvents::Notify(std::uint32_t type) {
    PowerEvent event;
    switch (type) {
        case PBT_APMSUSPEND:
            event = PowerEvent::Suspend;
            break;
        case PBT_APMSTANDBY:
            event = PowerEvent::Standby;
            break;
        case PBT_APMRESUMESUSPEND:
            event = PowerEvent::Resume;
            break;
        default:
            return 0;
    }
    const std::lock_guard<std::mutex> guard(lock_);
    if (callback_) {
        // The system does not wait for the stop: nothing to let go of.
        callback_(event, [] {});
    }
    return 0;
}

}  // namespace velquor
