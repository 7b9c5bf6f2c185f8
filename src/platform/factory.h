#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/input.h"
#include "platform/local_addresses.h"
#include "platform/local_name.h"
#include "platform/power_events.h"
#include "platform/single_instance.h"

namespace velquor {

// The one place that declares the platform's backends; each platform defines all of them, and
// the build picks the platform by the sources it compiles.

// The input backend of the running desktop session, or null with a one-line reason. `note`: one
// line for the log when there is something to say from the start: how the input reaches a
// desktop that asks no permission, or what the backend put right that a killed run had left.
std::unique_ptr<IInput> CreatePlatformInput(std::string& whyNot, std::string& note);
std::unique_ptr<ILocalAddresses> CreatePlatformLocalAddresses();
// The multicast DNS name: avahi-daemon's on Linux, DnsServiceRegister's on Windows.
std::unique_ptr<ILocalName> CreatePlatformLocalName();
// The named mark of the single-instance guard and the client side of the hand-off.
std::unique_ptr<ISingleInstance> CreatePlatformSingleInstance();
// The receiving side of the hand-off.
std::unique_ptr<IHandOffServer> CreatePlatformHandOffServer();
// The system's suspend and resume notices.
std::unique_ptr<IPowerEvents> CreatePlatformPowerEvents();
// The program's arguments after its name, as the user typed them, in UTF-8.
std::vector<std::string> PlatformProcessArguments(int argc, char** argv);
// The version that the About box shows: the executable's FileVersion where it carries one.
std::string GetExeFileVersion();

}  // namespace velquor
