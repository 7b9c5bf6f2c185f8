#include "ui/logic/log_gate.h"

namespace velquor {
namespace {

bool IsFieldLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::string DroppedLinesText(std::size_t count) {
    // Appended piece by piece: GCC 12 at -O2 takes "(" + std::string for an overlapping copy
    // and warns (-Wrestrict), which would fail a release build with warnings as errors.
    std::string text = "(";
    text += std::to_string(count);
    text += count == 1 ? " log line dropped)" : " log lines dropped)";
    return text;
}

std::string TimeSeparatorFromTimeFormat(std::string_view pattern) {
    bool inQuote = false;
    bool afterHour = false;
    std::string literal;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\'') {
            // '' is a quote character itself, inside or outside a quoted run.
            if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
                if (afterHour) {
                    literal += '\'';
                }
                ++i;
            } else {
                inQuote = !inQuote;
            }
            continue;
        }
        if (!inQuote && IsFieldLetter(c)) {
            if (c == 'h' || c == 'H') {
                afterHour = true;
                literal.clear();
                continue;
            }
            if (afterHour && c == 'm') {
                return literal;
            }
            afterHour = false;
            literal.clear();
            continue;
        }
        if (afterHour) {
            literal += c;
        }
    }
    return ":";
}

std::string LogLineText(const LocalDateTime& time, std::string_view timeSeparator,
                        std::string_view text) {
    std::string line = FormatLogTimestamp(time, timeSeparator);
    line += text;
    return line;
}

}  // namespace velquor
