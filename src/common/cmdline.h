#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velquor {

// The program's only configuration is its command line. Lookups read the argument list every
// time (nothing is cached); the list itself is set once at start-up and never changes.
void SetProcessArguments(std::vector<std::string> argsAfterProgramName);
std::span<const std::string> ProcessArguments();

// Splits a raw command line (as Windows hands it over) into words. The first word is the program.
std::vector<std::string> SplitCommandLine(std::string_view raw);

bool CmdLineParamExists(std::string_view name);
std::string GetCmdLineValue(std::string_view name, std::string_view defaultValue);
std::int32_t GetCmdLineInt(std::string_view name, std::int32_t defaultValue);

// The same lookups over an explicit argument list.
bool CmdLineParamExists(std::span<const std::string> args, std::string_view name);
std::string GetCmdLineValue(std::span<const std::string> args, std::string_view name,
                            std::string_view defaultValue);
std::int32_t GetCmdLineInt(std::span<const std::string> args, std::string_view name,
                           std::int32_t defaultValue);

}  // namespace velquor
