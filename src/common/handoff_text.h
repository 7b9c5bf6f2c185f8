#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velquor {

// The longest command text, NUL excluded, that a running instance takes: a hand-off is a few
// bytes, and a longer text is dropped whole, never read on or handed on in part.
constexpr std::size_t kMaxCommandText = 64 * 1024;

// The command text of a hand-off: every line followed by CR LF, the last one too, then a NUL.
// One empty line is the three bytes CR LF NUL.
std::string BuildCommandText(std::span<const std::string> lines);

// The receiving side's reading of a command text: up to the first NUL, split at CR LF, CR or LF;
// a final line break adds no empty line.
std::vector<std::string> SplitCommandText(std::string_view text);

}  // namespace velquor
