#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "http/request.h"

namespace velquor {

// Thrown by a handler that cannot answer now (the UI thread or the input system does not take
// the work within its bound): the server answers 503 with the error page.
class ServiceUnavailable : public std::runtime_error {
public:
    explicit ServiceUnavailable(const std::string& why) : std::runtime_error(why) {}
};

// What the HTTP server calls for every GET, HEAD or POST request. Handle may throw: the server
// then answers 500 (503 for ServiceUnavailable) with the error page; the details go to the log,
// never to the network.
class IRequestHandler {
public:
    virtual ~IRequestHandler() = default;
    virtual void Handle(const TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response) = 0;
    // True when handling may block on another thread (the UI thread); the server then runs the
    // request off its I/O threads so that it never stalls the others.
    virtual bool MayWait(const TIdHTTPRequestInfo& request) const = 0;
};

// The server's lifecycle as the program drives it.
class IHttpServer {
public:
    virtual ~IHttpServer() = default;
    // Listens on all IPv4 and, where available, all IPv6 addresses. Throws std::runtime_error
    // and leaves nothing listening when any socket cannot be opened, bound or set listening.
    virtual void Activate(std::uint16_t port) = 0;
    // Returns once nothing listens and no connection is left. While it waits, `pump` is called
    // repeatedly so that a caller on the UI thread can serve calls that connections wait for.
    virtual void Deactivate(const std::function<void()>& pump = {}) = 0;
    virtual bool Active() const = 0;
    // The port it listens on while active: the one the system picked when Activate got 0.
    virtual std::uint16_t BoundPort() const = 0;
};

}  // namespace velquor
