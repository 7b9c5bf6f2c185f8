#pragma once

#include <string>

namespace velquor {

// This computer's own host name as the system knows it (no domain added); empty when the system
// cannot tell.
std::string LocalHostName();

}  // namespace velquor
