#pragma once

#include <memory>

#include "platform/local_name.h"

namespace velquor {

// "<host>.local" registered with the system's own multicast DNS responder (DnsServiceRegister,
// Windows 10 1809 on), as an "_http._tcp" service whose host record carries the address; taken
// back when this object goes. Found at run time: older systems lack the calls.
class Win32LocalName final : public ILocalName {
public:
    Win32LocalName();
    ~Win32LocalName() override;
    Win32LocalName(const Win32LocalName&) = delete;
    Win32LocalName& operator=(const Win32LocalName&) = delete;

    std::string Announce(std::uint16_t port, const std::string& ipv4Address,
                         std::string& whyNot) override;

private:
    struct Registration;
    std::unique_ptr<Registration> registration_;
};

}  // namespace velquor
