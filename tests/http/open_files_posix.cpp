/*
 * Raises the process's soft descriptor limit to a wanted count and leaves one already high enough
 * unchanged.
 */
#include <sys/resource.h>

#include "open_files.h"

namespace velquor::testing {

bool RaiseOpenFileLimit(std::size_t count) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return false;
    }
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < count) {
        // The soft limit cannot pass the hard one, which stays as it is.
        if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < count) {
            return false;
        }
        limit.rlim_cur = count;
        return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
    }
    return true;
}

}  // namespace velquor::testing
