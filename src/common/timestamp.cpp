#include "common/timestamp.h"

#include <cstdio>

namespace velquor {

namespace {

void AppendPadded(std::string& out, int value, int width) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
    out += buffer;
}

}  // namespace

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
