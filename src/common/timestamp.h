#pragma once

#include <string>
#include <string_view>

namespace velquor {

struct LocalDateTime {
    int year = 0;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;   // 0..23
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// The current local date and time to the millisecond, read on the calling thread.
LocalDateTime CurrentLocalDateTime();

// "yyyy-mm-dd hh:nn:ss:zzz " where each ":" is the locale's time separator (possibly empty).
std::string FormatLogTimestamp(const LocalDateTime& t, std::string_view timeSeparator);

}  // namespace velquor
