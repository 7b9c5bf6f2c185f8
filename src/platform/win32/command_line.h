#pragma once

#include <string>
#include <vector>

namespace velquor {

// The program's arguments after its name, split from GetCommandLineW by the program's rule.
std::vector<std::string> ProcessArgumentsFromSystem();

}  // namespace velquor
