/*
 * Converts text between UTF-8, UTF-16 and the ANSI code page. Each conversion calls the Windows
 * function twice, first to measure and then to fill a string of exactly that size. Empty input or
 * a failed measurement gives an empty string.
 */
#include "platform/win32/wide_text.h"

#include <windows.h>

#include <limits>

namespace velquor {
namespace {

// The Windows calls take an int length; longer text is cut at INT_MAX rather than wrapping
// negative.
int Length(std::size_t size) {
    return size > static_cast<std::size_t>(std::numeric_limits<int>::max())
               ? std::numeric_limits<int>::max()
               : static_cast<int>(size);
}

std::string NarrowFromWide(UINT codePage, std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    const int inLength = Length(wide.size());
    const int size =
        WideCharToMultiByte(codePage, 0, wide.data(), inLength, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return {};
    }
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(codePage, 0, wide.data(), inLength, out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace

std::wstring WideFromUtf8(std::string_view utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int inLength = Length(utf8.size());
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), inLength, nullptr, 0);
    if (size <= 0) {
        return {};
    }
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), inLength, out.data(), size);
    return out;
}

std::string Utf8FromWide(std::wstring_view wide) {
    return NarrowFromWide(CP_UTF8, wide);
}

std::string AnsiFromUtf8(std::string_view utf8) {
    // UTF-16 is the middle step because each Windows call converts only to or from it.
    return NarrowFromWide(CP_ACP, WideFromUtf8(utf8));
}

}  // namespace velquor
