/*
 * Serves builds without libei: makes no connection, but still closes a valid descriptor it was
 * given.
 */
#include <unistd.h>

#include "platform/linux/eis_connect.h"

namespace velquor {

bool EisBuilt() {
    return false;
}

std::unique_ptr<IWaylandEvents> ConnectEis(int fd, EisOptions, std::string& whyNot) {
    if (fd >= 0) {
        ::close(fd);
    }
    whyNot = "built without libei";
    return nullptr;
}

}  // namespace velquor
