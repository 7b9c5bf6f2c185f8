#include "platform/win32/local_name_win32.h"

// windns.h uses the base types without including them.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <windns.h>
// clang-format on

#include "platform/host_name.h"
#include "platform/win32/wide_text.h"

namespace velquor {

namespace {

// DnsServiceRegister's "accepted, the answer follows" (winerror.h; mingw-w64 10 lacks it).
constexpr DWORD kDnsRequestPending = 9506;

using ConstructInstanceFn = PDNS_SERVICE_INSTANCE(WINAPI*)(PCWSTR, PCWSTR, PIP4_ADDRESS,
                                                           PIP6_ADDRESS, WORD, WORD, WORD, DWORD,
                                                           PCWSTR*, PCWSTR*);
using FreeInstanceFn = VOID(WINAPI*)(PDNS_SERVICE_INSTANCE);
using RegisterFn = DWORD(WINAPI*)(PDNS_SERVICE_REGISTER_REQUEST, PDNS_SERVICE_CANCEL);

std::string Reason(const std::string& why) {
    return "no .local name for this computer: " + why;
}

// The outcome arrives on a system thread once the name has been probed on the link; a clash
// leaves the IP address, which the URL shows anyway, so nothing waits for it.
VOID WINAPI RegisterComplete(DWORD /*status*/, PVOID /*context*/, PDNS_SERVICE_INSTANCE instance) {
    if (instance != nullptr) {
        // The instance handed back is the system's copy, ours to free (DnsServiceFreeInstance).
        if (HMODULE dll = GetModuleHandleW(L"dnsapi.dll"); dll != nullptr) {
            if (auto freeInstance = reinterpret_cast<FreeInstanceFn>(
                    reinterpret_cast<void*>(GetProcAddress(dll, "DnsServiceFreeInstance")));
                freeInstance != nullptr) {
                freeInstance(instance);
            }
        }
    }
}

}  // namespace

struct Win32LocalName::Registration {
    HMODULE dll = nullptr;
    FreeInstanceFn freeInstance = nullptr;
    RegisterFn deregister = nullptr;
    PDNS_SERVICE_INSTANCE instance = nullptr;
    DNS_SERVICE_REGISTER_REQUEST request{};
    bool registered = false;

    ~Registration() {
        if (registered) {
            // Says goodbye on the link, so phones drop the name at once instead of at its TTL.
            deregister(&request, nullptr);
        }
        if (instance != nullptr) {
            freeInstance(instance);
        }
        if (dll != nullptr) {
            FreeLibrary(dll);
        }
    }
};

Win32LocalName::Win32LocalName() = default;
Win32LocalName::~Win32LocalName() = default;

std::string Win32LocalName::Announce(std::uint16_t port, const std::string& ipv4Address,
                                     std::string& whyNot) {
    registration_.reset();
    auto registration = std::make_unique<Registration>();
    registration->dll = LoadLibraryExW(L"dnsapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (registration->dll == nullptr) {
        whyNot = Reason("the system has no dnsapi.dll");
        return {};
    }
    const auto find = [&](const char* name) {
        return reinterpret_cast<void*>(GetProcAddress(registration->dll, name));
    };
    const auto construct =
        reinterpret_cast<ConstructInstanceFn>(find("DnsServiceConstructInstance"));
    const auto reg = reinterpret_cast<RegisterFn>(find("DnsServiceRegister"));
    registration->freeInstance = reinterpret_cast<FreeInstanceFn>(find("DnsServiceFreeInstance"));
    registration->deregister = reinterpret_cast<RegisterFn>(find("DnsServiceDeRegister"));
    if (construct == nullptr || reg == nullptr || registration->freeInstance == nullptr ||
        registration->deregister == nullptr) {
        whyNot = Reason("this Windows has no DnsServiceRegister (it came with Windows 10 1809)");
        return {};
    }
    const std::string host = LocalHostName();
    if (host.empty()) {
        whyNot = Reason("the system gave no host name");
        return {};
    }
    IN_ADDR address{};
    if (InetPtonA(AF_INET, ipv4Address.c_str(), &address) != 1) {
        whyNot = Reason("no IPv4 address to announce");
        return {};
    }
    // IP4_ADDRESS holds the address in network order, as IN_ADDR does.
    IP4_ADDRESS ip4 = address.S_un.S_addr;
    const std::string name = host + ".local";
    const std::wstring hostName = WideFromUtf8(name);
    const std::wstring serviceName = WideFromUtf8("Velquor on " + host + "._http._tcp.local");
    registration->instance = construct(serviceName.c_str(), hostName.c_str(), &ip4, nullptr, port,
                                       0, 0, 0, nullptr, nullptr);
    if (registration->instance == nullptr) {
        whyNot = Reason("DnsServiceConstructInstance failed");
        return {};
    }
    registration->request.Version = DNS_QUERY_REQUEST_VERSION1;
    registration->request.InterfaceIndex = 0;  // every interface
    registration->request.pServiceInstance = registration->instance;
    registration->request.pRegisterCompletionCallback = RegisterComplete;
    registration->request.pQueryContext = nullptr;
    const DWORD status = reg(&registration->request, nullptr);
    if (status != kDnsRequestPending) {
        whyNot = Reason("DnsServiceRegister failed with " + std::to_string(status));
        return {};
    }
    registration->registered = true;
    registration_ = std::move(registration);
    return name;
}

}  // namespace velquor
