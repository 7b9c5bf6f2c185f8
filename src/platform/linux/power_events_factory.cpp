/*
 * Supplies logind-based power events as the platform's implementation of the interface.
 */
#include "platform/factory.h"
#include "platform/linux/power_events_logind.h"

namespace velquor {

std::unique_ptr<IPowerEvents> CreatePlatformPowerEvents() {
    return std::make_unique<LogindPowerEvents>();
}

}  // namespace velquor
