#include "common/stderr_log.h"

#include <chrono>
#include <ctime>
#include <iostream>

namespace velquor {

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

void StderrLog::WriteLog(const std::string& text) {
    if (!enabled_) {
        return;
    }
    const std::string line = FormatLogTimestamp(CurrentLocalDateTime(), ":") + text + "\n";
    const std::lock_guard lock(mutex_);
    std::cerr << line << std::flush;
}

}  // namespace velquor
