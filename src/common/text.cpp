/*
 * Text helpers that do not depend on the locale: ASCII case, number parsing, comma lists and
 * UTF-8. SanitizeUtf8, CodePointsOfUtf8 and Latin1BytesOf share the decoder ForEachUtf8CodePoint
 * and differ only in the sink they give it. The decoder reports a bad byte as U+FFFD with an empty
 * sequence, which lets a sink tell it from a real U+FFFD in the text. AppendUtf8 does the
 * encoding.
 */
#include "common/text.h"

#include <cstdint>

namespace velquor {

char AsciiToLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiToLower(a[i]) != AsciiToLower(b[i])) {
            return false;
        }
    }
    return true;
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Takes leading spaces, one optional sign, then decimal digits or hex after "$", "x" or "0x": "
// -$1F" is -31. The whole text must fit this form, so even a trailing space gives nothing.
std::optional<std::int32_t> ParseIntegerText(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // Refuses empty text, a lone sign and a bare prefix such as "0x".
    if (i == text.size()) {
        return std::nullopt;
    }
    if (hex) {
        std::uint32_t value = 0;
        int significant = 0;
        for (; i < text.size(); ++i) {
            const int digit = HexDigitValue(text[i]);
            if (digit < 0) {
                return std::nullopt;
            }
            // Leading zeros do not count towards the eight digits that fit in 32 bits, so
            // "$000000001" is still 1.
            if (significant > 0 || digit != 0) {
                if (++significant > 8) {
                    return std::nullopt;
                }
            }
            value = (value << 4) | static_cast<std::uint32_t>(digit);
        }
        // The 32-bit pattern is the number; a "-" negates it in two's complement.
        if (negative) {
            value = 0u - value;
        }
        // Patterns with the top bit set come out negative: "$FFFFFFFF" is -1.
        return static_cast<std::int32_t>(value);
    }
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
        // Checking after each digit stops long before 64 bits could overflow. The limit is
        // 2147483648 because that is valid after a "-"; the test below the loop refuses it without
        // one.
        if (magnitude > 2147483648ull) {
            return std::nullopt;
        }
    }
    if (!negative && magnitude > 2147483647ull) {
        return std::nullopt;
    }
    // The sign is applied in 64 bits, as 2147483648 does not fit in an int32_t before it is
    // negated.
    const auto signedValue = static_cast<std::int64_t>(magnitude);
    return static_cast<std::int32_t>(negative ? -signedValue : signedValue);
}

std::int32_t IntegerTextOr(std::string_view text, std::int32_t defaultValue) {
    return ParseIntegerText(text).value_or(defaultValue);
}

std::string CommaText(std::span<const std::string> items) {
    // A single empty item is written as two quotes to differ from an empty list, which gives empty
    // text.
    if (items.size() == 1 && items.front().empty()) {
        return "\"\"";
    }
    std::string out;
    bool first = true;
    for (const std::string& item : items) {
        if (!first) {
            out += ',';
        }
        first = false;
        bool needsQuotes = false;
        for (const char c : item) {
            const auto u = static_cast<unsigned char>(c);
            // Blanks, control bytes, commas and quotes force quoting, and inner quotes are
            // doubled: the items a, b c and d"e become a,"b c","d""e".
            if ((u >= 1 && u <= 32) || c == ',' || c == '"') {
                needsQuotes = true;
                break;
            }
        }
        if (!needsQuotes) {
            out += item;
            continue;
        }
        out += '"';
        for (const char c : item) {
            if (c == '"') {
                out += '"';
            }
            out += c;
        }
        out += '"';
    }
    return out;
}

void AppendUtf8(std::string& out, std::uint32_t cp) {
    // Surrogates and values past the Unicode range have no valid encoding, so U+FFFD takes their
    // place.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        cp = 0xFFFD;
    }
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // U+20AC, for example, becomes E2 82 AC: 4 bits, then 6, then 6.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {

// Calls `sink` with each code point of `bytes` read as UTF-8, U+FFFD for each byte that starts
// no valid sequence.
template <class Sink>
void ForEachUtf8CodePoint(std::string_view bytes, Sink sink) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            sink(lead, bytes.substr(i, 1));
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t cp = 0;
        // The smallest code point that needs this length. It exposes overlong forms: E0 80 80
        // decodes to 0, below 0x800, and is refused.
        std::uint32_t minimum = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            cp = lead & 0x1Fu;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            cp = lead & 0x0Fu;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            cp = lead & 0x07u;
            minimum = 0x10000;
        }
        // Length stays 0 for bytes that cannot start a sequence, such as 0x80 or 0xC0. The size
        // test also keeps the loop from reading past the end when a sequence is cut off.
        bool valid = length > 0 && i + length <= bytes.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto cont = static_cast<unsigned char>(bytes[i + k]);
            if ((cont & 0xC0) != 0x80) {
                valid = false;
            } else {
                cp = (cp << 6) | (cont & 0x3Fu);
            }
        }
        if (valid && (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) {
            valid = false;
        }
        if (valid) {
            sink(cp, bytes.substr(i, length));
            i += length;
        } else {
            sink(0xFFFD, std::string_view{});
            // Moves on by one byte only, so a good character after a broken start survives: E2 41
            // gives U+FFFD and then "A".
            ++i;
        }
    }
}

}  // namespace

// Valid sequences are copied as they are; each bad byte grows to the three bytes of U+FFFD, so the
// result can be longer than the input.
std::string SanitizeUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    ForEachUtf8CodePoint(bytes, [&out](std::uint32_t cp, std::string_view sequence) {
        if (sequence.empty()) {
            AppendUtf8(out, cp);
        } else {
            out.append(sequence);
        }
    });
    return out;
}

std::u32string CodePointsOfUtf8(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    ForEachUtf8CodePoint(
        bytes, [&out](std::uint32_t cp, std::string_view) { out += static_cast<char32_t>(cp); });
    return out;
}

// Code points up to U+00FF shrink to one byte and higher ones keep their UTF-8 bytes: C3 A9 E2 82
// AC becomes E9 E2 82 AC. The result can therefore mix both encodings and must not be treated as
// UTF-8.
std::string Latin1BytesOf(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    ForEachUtf8CodePoint(utf8, [&out](std::uint32_t cp, std::string_view sequence) {
        if (cp <= 0xFF) {
            out += static_cast<char>(cp);
        } else if (!sequence.empty()) {
            out.append(sequence);
        } else {
            AppendUtf8(out, cp);
        }
    });
    return out;
}

}  // namespace velquor
