#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace velquor {

// Lines for the user on stderr start with the program's name: a terminal or journal shared
// with other programs must show whose line it is.
inline constexpr std::string_view kProgramMessagePrefix = "velquor: ";

// "velquor: " + line, for a caller that hands the text on rather than writing it.
std::string ProgramMessage(std::string_view line);

// Writes "velquor: " + line + "\n" to stderr in one call, so that lines from several threads
// do not mix.
void TellUser(std::string_view line);

// The whole line, newline included, built at compile time: for a signal handler, which may
// neither allocate nor lock. Not NUL-terminated; write all of it.
template <std::size_t N>
constexpr std::array<char, kProgramMessagePrefix.size() + N> ProgramMessageLine(
    const char (&line)[N]) {
    std::array<char, kProgramMessagePrefix.size() + N> out{};
    std::size_t at = 0;
    for (const char c : kProgramMessagePrefix) {
        out[at++] = c;
    }
    for (std::size_t i = 0; i + 1 < N; ++i) {
        out[at++] = line[i];
    }
    out[at] = '\n';
    return out;
}

}  // namespace velquor
