#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/power_events.h"

namespace velquor {

// Suspend and resume through PowerRegisterSuspendResumeNotification with a callback; the
// system calls it on a thread of its choosing.
class Win32PowerEvents final : public IPowerEvents {
public:
    ~Win32PowerEvents() override;
    bool Start(std::function<void(PowerEvent, PowerEventDone)> callback) override;
    void Stop() override;

    // The registered callback's body: 4 suspend, 5 standby, 7 resume from suspend; other types
    // are ignored. The result is always 0.
    std::uint32_t Notify(std::uint32_t type);

private:
    std::mutex lock_;
    std::function<void(PowerEvent, PowerEventDone)> callback_;
    void* registration_ = nullptr;
};

}  // namespace velquor
