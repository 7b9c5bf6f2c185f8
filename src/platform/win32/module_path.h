#pragma once

#include <string>

namespace velquor {

// The full path of the running executable as GetModuleFileNameW gives it; empty on failure.
std::wstring ModulePath();

}  // namespace velquor
