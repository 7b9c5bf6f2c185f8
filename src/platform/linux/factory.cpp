#include "platform/factory.h"

#include "platform/linux/local_addresses.h"
#include "platform/x11/xtest_input.h"

namespace velquor {

std::unique_ptr<IInput> CreatePlatformInput(std::string& whyNot) {
    // XTEST on the session's X server ($DISPLAY); under Wayland that is Xwayland, whose fake
    // input reaches X clients only.
    return XTestInput::Open(std::string(), whyNot);
}

std::unique_ptr<ILocalAddresses> CreatePlatformLocalAddresses() {
    return std::make_unique<LinuxLocalAddresses>();
}

}  // namespace velquor
