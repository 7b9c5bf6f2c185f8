#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "http/handler.h"

namespace velquor {

// Writes one line to stderr.
void ReportToStderr(const std::string& text);

struct BeastServerOptions {
    // Time a new connection has to send its first byte.
    std::chrono::milliseconds firstByteTimeout{1000};
    // Time from the connection to the end of the request head, however the bytes trickle in.
    std::chrono::milliseconds headTimeout{5000};
    // Time a client has for each read of the body, to take each part of the answer, and to
    // finish sending once answered.
    std::chrono::milliseconds readTimeout{5000};
    // Beyond this many open connections the server stops accepting until one closes.
    std::size_t maxConnections = 512;
    // A peer (an IPv4 address, an IPv6 /64) with this many open connections has any further
    // one closed at once, so one peer cannot take every slot.
    std::size_t maxConnectionsPerPeer = 64;
    // Threads for handlers that may wait for the UI thread.
    std::size_t maxWaitingHandlers = 16;
    // Threads that accept and run connections (always one on Windows). One keeps the CPU per
    // request lowest when requests come one at a time, as from a phone.
    unsigned ioThreads = 1;
    // What went wrong inside the server (a handler's exception, a failed step): details that
    // never go to the network. Called from any of the server's threads.
    std::function<void(const std::string&)> reportError = ReportToStderr;
};

// The HTTP server: one request per connection, answered with "Connection: close".
// A request head over 8 KiB, a body over 64 KiB or a request that does not parse is answered
// 400 with an empty body; a client that sends nothing within the first-byte timeout, or not its
// whole head within the head timeout, is disconnected without an answer. After the answer, what
// the client still sends is read and dropped (up to 1 MiB) before the close, so that the close
// does not reset the connection and take the answer with it.
class BeastHttpServer final : public IHttpServer {
public:
    explicit BeastHttpServer(IRequestHandler& handler, BeastServerOptions options = {});
    // Deactivates without a pump: deactivate first while handlers may wait for this thread.
    ~BeastHttpServer() override;
    BeastHttpServer(const BeastHttpServer&) = delete;
    BeastHttpServer& operator=(const BeastHttpServer&) = delete;

    // Does nothing while active.
    void Activate(std::uint16_t port) override;
    void Deactivate(const std::function<void()>& pump = {}) override;
    bool Active() const override { return active_.load(); }

    // The port listened on (the system's pick for port 0); 0 while inactive.
    std::uint16_t BoundPort() const override { return boundPort_.load(); }
    // False when the system offers no IPv6 and only IPv4 is listened on.
    bool ListensOnIpv6() const { return listensOnIpv6_.load(); }

private:
    class Running;

    IRequestHandler& handler_;
    const BeastServerOptions options_;
    std::unique_ptr<Running> running_;
    std::atomic<bool> active_{false};
    std::atomic<std::uint16_t> boundPort_{0};
    std::atomic<bool> listensOnIpv6_{false};
};

}  // namespace velquor
