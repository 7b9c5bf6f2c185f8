#pragma once

#include <functional>
#include <utility>

#include "platform/power_events.h"

namespace velquor::testing {

// A source of power events that the test fires itself through `callback`.
class FakePowerEvents final : public IPowerEvents {
public:
    std::function<void(PowerEvent, PowerEventDone)> callback;
    bool Start(std::function<void(PowerEvent, PowerEventDone)> cb) override {
        callback = std::move(cb);
        return true;
    }
    void Stop() override { callback = nullptr; }
};

}  // namespace velquor::testing
