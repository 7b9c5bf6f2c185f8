/*
 * Messages to the user carry the program's name in front, whether built as a string, as a
 * compile-time line or written straight to stderr.
 */
#include "common/program_message.h"

#include <gtest/gtest.h>

#include <string>

namespace velquor {
namespace {

TEST(ProgramMessage, StartsWithTheProgramsName) {
    EXPECT_EQ(ProgramMessage("the X server is gone"), "velquor: the X server is gone");
    EXPECT_EQ(ProgramMessage(""), "velquor: ");
}

TEST(ProgramMessage, TheSignalSafeLineIsTheSameBytesWithItsNewline) {
    // Being constexpr, the line is complete before the program runs, and its size counts the
    // newline but no terminating NUL.
    constexpr auto line = ProgramMessageLine("the stop took too long");
    EXPECT_EQ(std::string(line.data(), line.size()), "velquor: the stop took too long\n");
}

TEST(ProgramMessage, TellUserWritesOneLineToStderr) {
    ::testing::internal::CaptureStderr();
    TellUser("no input; Velquor ends");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "velquor: no input; Velquor ends\n");
}

}  // namespace
}  // namespace velquor
