#pragma once

#include <string>
#include <string_view>

namespace velquor {

// The program keeps text as UTF-8; Windows' wide calls take and give UTF-16. Invalid input
// becomes U+FFFD rather than an error: these texts are shown or compared, never trusted.
std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view wide);

// The system's ANSI code page, as the clipboard format CF_TEXT carries text.
std::string AnsiFromUtf8(std::string_view utf8);

}  // namespace velquor
