/*
 * Converts the wide system command line to UTF-8 before splitting it, so the arguments do not
 * depend on the ANSI code page.
 */
#include "platform/win32/command_line.h"

#include <windows.h>

#include "common/cmdline.h"
#include "platform/win32/wide_text.h"

namespace velquor {

std::vector<std::string> ProcessArgumentsFromSystem() {
    std::vector<std::string> words = SplitCommandLine(Utf8FromWide(GetCommandLineW()));
    if (!words.empty()) {
        words.erase(words.begin());
    }
    return words;
}

}  // namespace velquor
