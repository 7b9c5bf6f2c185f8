#include "platform/factory.h"

#include "platform/single_instance.h"
#include "platform/win32/handoff_server_win32.h"
#include "platform/win32/local_addresses_win32.h"
#include "platform/win32/single_instance_win32.h"
#include "platform/win32/win32_input.h"

namespace velquor {

std::unique_ptr<IInput> CreatePlatformInput(std::string& /*whyNot*/) {
    return std::make_unique<Win32Input>();
}

std::unique_ptr<ILocalAddresses> CreatePlatformLocalAddresses() {
    return std::make_unique<Win32LocalAddresses>();
}

std::unique_ptr<ISingleInstance> CreatePlatformSingleInstance() {
    return std::make_unique<Win32SingleInstance>();
}

std::unique_ptr<IHandOffServer> CreatePlatformHandOffServer() {
    return std::make_unique<Win32HandOffServer>();
}

}  // namespace velquor
