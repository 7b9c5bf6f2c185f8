/*
 * Builds the text that goes out before a response body, and converts the body text to the
 * response's charset. AppendResponseHead adds to the caller's string, taking the phrase from
 * ReasonPhrase and a date made beforehand, which HttpDateCache supplies by calling FormatHttpDate
 * at most once for each new second. Since the head states the content length, EncodedContentText
 * has to run first: Latin-1 text can be shorter than its UTF-8 form.
 */
#include "http/server/response_head.h"

#include <array>
#include <charconv>
#include <chrono>

#include <boost/beast/http/status.hpp>

#include "common/text.h"

namespace velquor {

std::string_view ReasonPhrase(int status) {
    const auto reason =
        boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));
    return {reason.data(), reason.size()};
}

std::string FormatHttpDate(std::time_t utc) {
    static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed",
                                                         "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> kMonths = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    using namespace std::chrono;
    const sys_seconds time{seconds(utc)};
    // floor rounds towards the past, so for times before 1970 too the time of day below is not
    // negative.
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    // Expects 0 to 99: 8 gives "08", 37 gives "37".
    auto two = [](std::string& out, auto v) {
        out += static_cast<char>('0' + static_cast<int>(v) / 10);
        out += static_cast<char>('0' + static_cast<int>(v) % 10);
    };
    std::string out;
    out.reserve(29);
    // c_encoding counts from Sunday as 0, matching kDays; months count from 1, hence the - 1
    // further down.
    out += kDays[weekday(day).c_encoding()];
    out += ", ";
    two(out, static_cast<unsigned>(date.day()));
    out += ' ';
    out += kMonths[static_cast<unsigned>(date.month()) - 1];
    out += ' ';
    out += std::to_string(static_cast<int>(date.year()));
    out += ' ';
    two(out, clock.hours().count());
    out += ':';
    two(out, clock.minutes().count());
    out += ':';
    two(out, clock.seconds().count());
    out += " GMT";
    return out;
}

std::string_view HttpDateCache::Now() {
    const std::time_t now = std::time(nullptr);
    // The returned view points into text_, so it holds only until a call in another second
    // rewrites the text.
    if (now != second_) {
        second_ = now;
        text_ = FormatHttpDate(now);
    }
    return text_;
}

void AppendResponseHead(std::string& out, int status, std::string_view contentType,
                        std::uint64_t contentLength, std::string_view date,
                        std::span<const std::pair<std::string, std::string>> extra) {
    // Wide enough for the 20 digits of the largest 64-bit length, so the to_chars calls cannot run
    // out of room.
    std::array<char, 24> number{};
    out += "HTTP/1.1 ";
    auto end = std::to_chars(number.data(), number.data() + number.size(), status).ptr;
    out.append(number.data(), end);
    out += ' ';
    out += ReasonPhrase(status);
    out += "\r\nConnection: close\r\n";
    if (!contentType.empty()) {
        out += "Content-Type: ";
        out += contentType;
        out += "\r\n";
    }
    out += "Content-Length: ";
    end = std::to_chars(number.data(), number.data() + number.size(), contentLength).ptr;
    out.append(number.data(), end);
    out += "\r\nDate: ";
    out += date;
    out += "\r\n";
    for (const auto& [name, value] : extra) {
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    out += "\r\n";
}

namespace {

bool IsAscii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// Latin-1 bytes of UTF-8 text; anything beyond U+00FF, and any broken sequence, becomes "?".
std::string Utf8ToLatin1(std::string_view text) {
    const std::string valid = SanitizeUtf8(text);
    std::string out;
    out.reserve(valid.size());
    std::size_t i = 0;
    while (i < valid.size()) {
        const auto lead = static_cast<unsigned char>(valid[i]);
        std::size_t length = 1;
        if (lead >= 0xF0) {
            length = 4;
        } else if (lead >= 0xE0) {
            length = 3;
        } else if (lead >= 0xC0) {
            length = 2;
        }
        if (length == 1) {
            // ASCII is the same byte in both encodings.
            out += static_cast<char>(lead);
        } else if (length == 2 && lead <= 0xC3 && i + 1 < valid.size()) {
            // Leads 0xC2 and 0xC3 cover U+0080 to U+00FF. For "é", bytes C3 A9, 0x03 shifted left
            // by 6 is 0xC0, and with 0x29 from the second byte that makes 0xE9.
            const auto next = static_cast<unsigned char>(valid[i + 1]);
            out += static_cast<char>(((lead & 0x1Fu) << 6) | (next & 0x3Fu));
        } else {
            out += '?';
        }
        // Skips the whole sequence, so the three bytes of "€" give one "?" and not three.
        i += length;
    }
    return out;
}

}  // namespace

std::string EncodedContentText(std::string text, std::string_view charSet) {
    // Pure ASCII needs no conversion, and any other charset gets the UTF-8 bytes as they are.
    if (IsAscii(text) || !EqualsIgnoreAsciiCase(charSet, "ISO-8859-1")) {
        return text;
    }
    return Utf8ToLatin1(text);
}

}  // namespace velquor
