#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "http/handler.h"

namespace velquor {

struct BeastServerOptions {
    // Time a client has to deliver its request, and to take each part of the answer.
    std::chrono::milliseconds readTimeout{5000};
    // Beyond this many open connections the server stops accepting until one closes.
    std::size_t maxConnections = 512;
    // Threads for handlers that may wait for the UI thread.
    std::size_t maxWaitingHandlers = 16;
    // Threads that accept and run connections (always one on Windows). One keeps the CPU per
    // request lowest when requests come one at a time, as from a phone.
    unsigned ioThreads = 1;
};

// The HTTP server: one request per connection, answered with "Connection: close".
// A request head over 8 KiB, a body over 64 KiB or a request that does not parse is answered
// 400 with an empty body; a client that has not sent its whole request within the read
// timeout is disconnected without an answer.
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
    std::uint16_t BoundPort() const { return boundPort_.load(); }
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
