#include "http/server/response_head.h"

#include <array>
#include <charconv>
#include <chrono>

#include "common/text.h"

namespace velquor {

std::string_view ReasonPhrase(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 101:
            return "Switching Protocols";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 203:
            return "Non-Authoritative Information";
        case 204:
            return "No Content";
        case 205:
            return "Reset Content";
        case 206:
            return "Partial Content";
        case 300:
            return "Multiple Choices";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 413:
            return "Content Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        default:
            return "Unknown";
    }
}

std::string FormatHttpDate(std::time_t utc) {
    static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed",
                                                         "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> kMonths = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    using namespace std::chrono;
    const sys_seconds time{seconds(utc)};
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    auto two = [](std::string& out, auto v) {
        out += static_cast<char>('0' + static_cast<int>(v) / 10);
        out += static_cast<char>('0' + static_cast<int>(v) % 10);
    };
    std::string out;
    out.reserve(29);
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
    if (now != second_) {
        second_ = now;
        text_ = FormatHttpDate(now);
    }
    return text_;
}

void AppendResponseHead(std::string& out, int status, std::string_view contentType,
                        std::uint64_t contentLength, std::string_view date,
                        std::span<const std::pair<std::string, std::string>> extra) {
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
            out += static_cast<char>(lead);
        } else if (length == 2 && lead <= 0xC3 && i + 1 < valid.size()) {
            const auto next = static_cast<unsigned char>(valid[i + 1]);
            out += static_cast<char>(((lead & 0x1Fu) << 6) | (next & 0x3Fu));
        } else {
            out += '?';
        }
        i += length;
    }
    return out;
}

}  // namespace

std::string EncodedContentText(std::string text, std::string_view charSet) {
    if (IsAscii(text) || !EqualsIgnoreAsciiCase(charSet, "ISO-8859-1")) {
        return text;
    }
    return Utf8ToLatin1(text);
}

}  // namespace velquor
