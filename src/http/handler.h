#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "http/request.h"

namespace velquor {

// Thrown by a handler that cannot answer now (the UI thread or the input system does not take
// the work within its bound): the server answers 503 with the error page.
class ServiceUnavailable : public std::runtime_error {
public:
    explicit ServiceUnavailable(const std::string& why) : std::runtime_error(why) {}
};

// The server's side of an open input stream, as a stream session sees it. Every call may come
// from any thread; what arrives after the stream has ended is dropped.
class IStreamOutput {
public:
    virtual ~IStreamOutput() = default;
    // One text message to the peer, after those sent before it.
    virtual void Send(std::string text) = 0;
    // Ends the stream with this close code once what was sent before has gone out.
    virtual void Close(std::uint16_t code) = 0;
    // Runs work that may block on the UI thread away from the thread that reads the stream.
    virtual void RunMayWait(std::function<void()> work) = 0;
};

// One open input stream: the server hands it each text message in the order received, all on
// one thread. The stream ends by destroying it, whatever the reason.
class IStreamSession {
public:
    virtual ~IStreamSession() = default;
    virtual void OnMessage(std::string_view text) = 0;
};

// What the HTTP server calls for every GET, HEAD or POST request. IdHTTPServer1CommandGet may
// throw: the server then answers 500 (503 for ServiceUnavailable) with the error page; the
// details go to the log, never to the network.
class IRequestHandler {
public:
    virtual ~IRequestHandler() = default;
    virtual void IdHTTPServer1CommandGet(const TIdHTTPRequestInfo& request,
                                         TIdHTTPResponseInfo& response) = 0;
    // True when handling may block on another thread (the UI thread); the server then runs the
    // request off its I/O threads so that it never stalls the others.
    virtual bool MayWait(const TIdHTTPRequestInfo& request) const = 0;
    // Called once the head has arrived while a body is still to come. True when the request is
    // refused on its head alone: `response` then holds the answer and no body is read.
    virtual bool RefusesHead(const TIdHTTPRequestInfo& head, TIdHTTPResponseInfo& response) {
        (void)head;
        (void)response;
        return false;
    }
    // A WebSocket handshake: the session for the stream it opens, or null with `refusal`
    // filled, and then no upgrade takes place.
    virtual std::unique_ptr<IStreamSession> OpenStream(const TIdHTTPRequestInfo& handshake,
                                                       std::shared_ptr<IStreamOutput> output,
                                                       TIdHTTPResponseInfo& refusal) {
        (void)handshake;
        (void)output;
        refusal.ResponseNo = 400;
        return nullptr;
    }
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
