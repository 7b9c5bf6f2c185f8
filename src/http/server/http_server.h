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

struct HttpServerOptions {
    // Time a connection may stay silent before it is closed. It is closed sooner when its slot
    // is wanted: by a new connection from the same peer at its maximum, or by any new one at the
    // server's maximum, the longest silent first. A long limit lets a phone whose first segment
    // was lost on the air and sent again still find its connection open.
    std::chrono::milliseconds idleTimeout{10000};
    // Time from a request's first byte to its end, head and body together, however the bytes
    // trickle in: no read renews it.
    std::chrono::milliseconds requestTimeout{10000};
    // Time a client has to take each part of the answer, and to finish sending once answered.
    std::chrono::milliseconds readTimeout{5000};
    // An input stream is pinged this often, and ended once the peer has sent nothing, not even
    // a pong, for the silence limit: a phone gone from the network never closes its stream.
    std::chrono::milliseconds streamPingInterval{2000};
    std::chrono::milliseconds streamSilenceLimit{6000};
    // Input streams one peer may hold open at once (they count as its connections too).
    std::size_t maxStreamsPerPeer = 4;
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

// The HTTP server: one request per connection, answered with "Connection: close", and input
// streams: a WebSocket handshake is handed to the handler's OpenStream.
// A request head over 8 KiB, a body over 64 KiB or a request that does not parse is answered
// 400 with an empty body; a client that sends nothing within the idle timeout, or not its whole
// request within the request timeout, is disconnected without an answer. A request the handler
// refuses on its head is answered before any body is read. After the answer, what the client
// still sends is read and dropped (up to 1 MiB) before the close, so that the close does not
// reset the connection and take the answer with it.
// The sockets, timeouts and connection slots are our own, over Asio; Beast only parses the
// requests and frames the WebSocket messages.
class HttpServer final : public IHttpServer {
public:
    explicit HttpServer(IRequestHandler& handler, HttpServerOptions options = {});
    // Deactivates without a pump: deactivate first while handlers may wait for this thread.
    ~HttpServer() override;
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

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
    const HttpServerOptions options_;
    std::unique_ptr<Running> running_;
    std::atomic<bool> active_{false};
    std::atomic<std::uint16_t> boundPort_{0};
    std::atomic<bool> listensOnIpv6_{false};
};

}  // namespace velquor
