#pragma once

#include <memory>
#include <string>

#include "platform/input.h"
#include "platform/local_addresses.h"

namespace velquor {

// The one place that picks the platform's backends at run time.

// The input backend of the running desktop session, or null with a one-line reason.
std::unique_ptr<IInput> CreatePlatformInput(std::string& whyNot);
std::unique_ptr<ILocalAddresses> CreatePlatformLocalAddresses();

}  // namespace velquor
