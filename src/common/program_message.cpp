/*
 * Builds the prefixed line as one string, so that TellUser can add the newline and pass the whole
 * to a single fwrite.
 */
#include "common/program_message.h"

#include <cstdio>

namespace velquor {

std::string ProgramMessage(std::string_view line) {
    std::string text;
    text.reserve(kProgramMessagePrefix.size() + line.size());
    text.append(kProgramMessagePrefix);
    text.append(line);
    return text;
}

void TellUser(std::string_view line) {
    std::string text = ProgramMessage(line);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace velquor
