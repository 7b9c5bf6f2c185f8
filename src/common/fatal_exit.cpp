/*
 * Lets the one thread that first sets an atomic flag print the line and end the process, while
 * later callers sleep until it is gone.
 */
#include "common/fatal_exit.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace velquor {

void FatalExitOnce(std::string_view line) {
    static std::atomic<bool> exiting{false};
    if (exiting.exchange(true)) {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::hours(1));
        }
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace velquor
