/*
 * Writes time-stamped lines to stderr, building each before taking the lock so that threads wait
 * only for the output.
 */
#include "common/stderr_log.h"

#include <iostream>

namespace velquor {

void StderrLog::WriteLog(const std::string& text) {
    if (!enabled_) {
        return;
    }
    const std::string line = FormatLogTimestamp(CurrentLocalDateTime(), ":") + text + "\n";
    const std::lock_guard lock(mutex_);
    std::cerr << line << std::flush;
}

}  // namespace velquor
