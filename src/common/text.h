#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velquor {

// The program's fixed words (paths, extensions, option names, "right", "fw") fold A-Z only:
// other alphabets must match exactly.
char AsciiToLower(char c);
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);

// The one integer-text rule shared by options and request parameters: leading spaces, an
// optional sign, decimal digits or hexadecimal after "$", "x" or "0x", nothing after, 32-bit.
std::optional<std::int32_t> ParseIntegerText(std::string_view text);
// 0..15 for a hexadecimal digit of either case, -1 for anything else.
int HexDigitValue(char c);
std::int32_t IntegerTextOr(std::string_view text, std::int32_t defaultValue);

// Items joined by "," with quoting of items holding blanks, control characters, commas or quotes.
std::string CommaText(std::span<const std::string> items);

// Appends the UTF-8 form of a code point; surrogates and values beyond U+10FFFF become U+FFFD.
void AppendUtf8(std::string& out, std::uint32_t codePoint);
// Replaces every invalid UTF-8 sequence by U+FFFD.
std::string SanitizeUtf8(std::string_view bytes);
// The code points of `bytes` read as UTF-8, invalid sequences giving U+FFFD.
std::u32string CodePointsOfUtf8(std::string_view bytes);
// Undoes reading bytes as Latin-1: each character up to U+00FF of the UTF-8 text becomes that
// byte again; characters beyond stay in their UTF-8 form.
std::string Latin1BytesOf(std::string_view utf8);

}  // namespace velquor
