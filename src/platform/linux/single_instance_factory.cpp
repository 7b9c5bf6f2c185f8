/*
 * Supplies the Linux classes for both sides of the single-instance guard: the mark with its
 * sender, and the receiving server.
 */
#include "platform/linux/single_instance_linux.h"
#include "platform/linux/single_instance_server.h"
#include "platform/single_instance.h"

namespace velquor {

std::unique_ptr<ISingleInstance> CreatePlatformSingleInstance() {
    return std::make_unique<LinuxSingleInstance>();
}

std::unique_ptr<IHandOffServer> CreatePlatformHandOffServer() {
    return std::make_unique<LinuxHandOffServer>();
}

}  // namespace velquor
