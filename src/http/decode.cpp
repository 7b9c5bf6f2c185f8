#include "http/decode.h"

#include <cstdint>

#include "common/text.h"

namespace velquor {

namespace {

// Value of `count` hex digits at text[pos], or -1 when they are missing or not hexadecimal.
std::int32_t HexRun(std::string_view text, std::size_t pos, std::size_t count) {
    if (pos + count > text.size()) {
        return -1;
    }
    std::int32_t value = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const int digit = HexDigitValue(text[pos + k]);
        if (digit < 0) {
            return -1;
        }
        value = value * 16 + digit;
    }
    return value;
}

// Turns UTF-16 code units from %uXXXX escapes into UTF-8, pairing surrogates when they meet.
class Utf16Sink {
public:
    explicit Utf16Sink(std::string& out) : out_(out) {}
    void Unit(std::uint32_t unit) {
        if (unit >= 0xDC00 && unit <= 0xDFFF && pendingHigh_ != 0) {
            AppendUtf8(out_, 0x10000 + ((pendingHigh_ - 0xD800) << 10) + (unit - 0xDC00));
            pendingHigh_ = 0;
            return;
        }
        Flush();
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            pendingHigh_ = unit;
        } else {
            AppendUtf8(out_, unit);
        }
    }
    void Flush() {
        if (pendingHigh_ != 0) {
            AppendUtf8(out_, 0xFFFD);
            pendingHigh_ = 0;
        }
    }

private:
    std::string& out_;
    std::uint32_t pendingHigh_ = 0;
};

enum class ByteMeaning { Utf8, Latin1 };

// Percent-decoding shared by the path and the parameters; they differ only in what a byte means.
std::string PercentDecode(std::string_view text, ByteMeaning meaning) {
    std::string bytes;  // UTF-8 bytes or Latin-1 characters, pending conversion
    std::string out;
    out.reserve(text.size());
    Utf16Sink units(out);
    auto flushBytes = [&] {
        if (bytes.empty()) {
            return;
        }
        if (meaning == ByteMeaning::Utf8) {
            out += SanitizeUtf8(bytes);
        } else {
            for (const char b : bytes) {
                AppendUtf8(out, static_cast<unsigned char>(b));
            }
        }
        bytes.clear();
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c != '%') {
            units.Flush();
            bytes += c;
            ++i;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == 'u') {
            const std::int32_t unit = HexRun(text, i + 2, 4);
            if (unit >= 0) {
                flushBytes();
                units.Unit(static_cast<std::uint32_t>(unit));
            }
            // A malformed escape is dropped together with the "u" and the four after it.
            i = std::min(text.size(), i + 6);
            continue;
        }
        const std::int32_t value = HexRun(text, i + 1, 2);
        if (value >= 0) {
            units.Flush();
            bytes += static_cast<char>(value);
        }
        i = std::min(text.size(), i + 3);
    }
    flushBytes();
    units.Flush();
    return out;
}

}  // namespace

std::string DecodeDocument(std::string_view rawTarget) {
    std::string_view path = rawTarget.substr(0, rawTarget.find('?'));
    std::string cleaned;
    cleaned.reserve(path.size());
    for (const char c : path) {
        if (c == '#') {
            break;
        }
        cleaned += (c == '\\') ? '/' : c;
    }
    return PercentDecode(cleaned, ByteMeaning::Utf8);
}

std::string_view QueryOf(std::string_view rawTarget) {
    const auto q = rawTarget.find('?');
    return q == std::string_view::npos ? std::string_view{} : rawTarget.substr(q + 1);
}

std::vector<std::string> DecodeParams(std::string_view text) {
    std::vector<std::string> items;
    if (text.empty()) {
        return items;
    }
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('&', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string piece(text.substr(start, end - start));
        for (char& c : piece) {
            if (c == '+') {
                c = ' ';
            }
        }
        items.push_back(PercentDecode(piece, ByteMeaning::Latin1));
        start = end + 1;
    }
    return items;
}

bool IsHandledMethod(std::string_view method) {
    return EqualsIgnoreAsciiCase(method, "GET") || EqualsIgnoreAsciiCase(method, "HEAD") ||
           EqualsIgnoreAsciiCase(method, "POST");
}

}  // namespace velquor
