#pragma once

#include <string>
#include <string_view>

namespace velquor {

// The About box: seven lines, each ended by CR LF.
std::string BuildAboutText(std::string_view version);

}  // namespace velquor
