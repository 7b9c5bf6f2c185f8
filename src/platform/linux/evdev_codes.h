#pragma once

#include <cstdint>

#include "platform/input.h"

namespace velquor {

// The evdev codes (linux/input-event-codes.h) that the portal and EIS take for buttons and keys.
std::uint32_t EvdevCodeOf(MouseButton button);
std::uint32_t EvdevCodeOf(NamedKey key);

}  // namespace velquor
