/*
 * Binds the platform-neutral creation functions to their Win32 classes. Each Create function makes
 * a new object and passes its ownership to the caller, who sees it only through the interface.
 * Creating the hand-off server or the power events starts nothing yet; their Start methods do
 * that.
 */
#include "platform/factory.h"

#include "platform/single_instance.h"
#include "platform/win32/command_line.h"
#include "platform/win32/handoff_server_win32.h"
#include "platform/win32/local_addresses_win32.h"
#include "platform/win32/local_name_win32.h"
#include "platform/win32/power_events_win32.h"
#include "platform/win32/single_instance_win32.h"
#include "platform/win32/win32_input.h"

namespace velquor {

// Leaves both strings untouched, since this path has no failure or remark to report.
std::unique_ptr<IInput> CreatePlatformInput(std::string& /*whyNot*/, std::string& /*note*/) {
    return std::make_unique<Win32Input>();
}

std::unique_ptr<ILocalAddresses> CreatePlatformLocalAddresses() {
    return std::make_unique<Win32LocalAddresses>();
}

std::unique_ptr<ILocalName> CreatePlatformLocalName() {
    return std::make_unique<Win32LocalName>();
}

std::unique_ptr<ISingleInstance> CreatePlatformSingleInstance() {
    return std::make_unique<Win32SingleInstance>();
}

std::unique_ptr<IHandOffServer> CreatePlatformHandOffServer() {
    return std::make_unique<Win32HandOffServer>();
}

std::unique_ptr<IPowerEvents> CreatePlatformPowerEvents() {
    return std::make_unique<Win32PowerEvents>();
}

// The parameters are ignored here, so callers may pass whatever main received.
std::vector<std::string> PlatformProcessArguments(int /*argc*/, char** /*argv*/) {
    // The C runtime's argv is in the ANSI code page; the system's own command line is not.
    return ProcessArgumentsFromSystem();
}

}  // namespace velquor
