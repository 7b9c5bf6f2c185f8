#include "common/timestamp.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace velquor {

namespace {

void AppendPadded(std::string& out, int value, int width) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
    out += buffer;
}

}  // namespace

LocalDateTime CurrentLocalDateTime() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    static std::mutex localtimeMutex;  // std::localtime shares one buffer
    std::tm tm{};
    {
        const std::lock_guard lock(localtimeMutex);
        tm = *std::localtime(&seconds);
    }
    return LocalDateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,          tm.tm_hour,
                         tm.tm_min,         tm.tm_sec,     static_cast<int>(ms)};
}

std::string FormatLogTimestamp(const LocalDateTime& t, std::string_view timeSeparator) {
    std::string out;
    out.reserve(24);
    AppendPadded(out, t.year, 4);
    out += '-';
    AppendPadded(out, t.month, 2);
    out += '-';
    AppendPadded(out, t.day, 2);
    out += ' ';
    AppendPadded(out, t.hour, 2);
    out += timeSeparator;
    AppendPadded(out, t.minute, 2);
    out += timeSeparator;
    AppendPadded(out, t.second, 2);
    out += timeSeparator;
    AppendPadded(out, t.millisecond, 3);
    out += ' ';
    return out;
}

}  // namespace velquor
