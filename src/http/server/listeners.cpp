/*
 * Opens the server's listening sockets and makes further acceptors for them. OpenListeners has
 * Listen set up IPv4 first, reads back the port it got and asks Listen for the same port on IPv6,
 * so both families answer on one port. ShareListener gives another io_context its own acceptor on
 * a copy of an open socket. Failures leave as std::runtime_error.
 */
#include "http/server/listeners.h"

#include "http/server/socket_calls.h"

#include <boost/asio/ip/v6_only.hpp>
#include <optional>
#include <stdexcept>
#include <string>

namespace velquor {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Another listener may take a port that the system picked for IPv4 before IPv6 gets it.
constexpr int kPickedPortTries = 8;

[[noreturn]] void Fail(const char* what, const tcp& protocol, std::uint16_t port,
                       const boost::system::error_code& ec) {
    throw std::runtime_error(std::string("Cannot ") + what + " port " + std::to_string(port) +
                             (protocol == tcp::v6() ? " (IPv6): " : " (IPv4): ") + ec.message());
}

// nullopt when the system has no IPv6 at all.
std::optional<tcp::acceptor> Listen(asio::io_context& context, const tcp& protocol,
                                    std::uint16_t port) {
    tcp::acceptor acceptor(context);
    boost::system::error_code ec;
    acceptor.open(protocol, ec);
    if (ec == asio::error::address_family_not_supported && protocol == tcp::v6()) {
        return std::nullopt;
    }
    if (ec) {
        Fail("open", protocol, port, ec);
    }
    // Lets a restart bind while old connections sit in TIME_WAIT; a listening socket still
    // keeps the port from us.
    if (ReuseAddressIsSafe()) {
        acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    }
    // Must come before the bind: an IPv6 socket that also took IPv4 traffic would collide with the
    // IPv4 listener on the same port. Testing ec first keeps an earlier error from being
    // overwritten by this call.
    if (!ec && protocol == tcp::v6()) {
        acceptor.set_option(asio::ip::v6_only(true), ec);
    }
    if (ec) {
        Fail("set up", protocol, port, ec);
    }
    const asio::ip::address any = protocol == tcp::v6()
                                      ? asio::ip::address(asio::ip::address_v6::any())
                                      : asio::ip::address(asio::ip::address_v4::any());
    acceptor.bind(tcp::endpoint(any, port), ec);
    if (ec) {
        Fail("bind", protocol, port, ec);
    }
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        Fail("listen on", protocol, port, ec);
    }
    AcceptOnFirstBytes(static_cast<NativeSocket>(acceptor.native_handle()));
    return acceptor;
}

}  // namespace

std::vector<tcp::acceptor> OpenListeners(asio::io_context& context, std::uint16_t port) {
    for (int attempt = 1;; ++attempt) {
        std::vector<tcp::acceptor> listeners;
        // Dereferenced unchecked because Listen returns nullopt only for IPv6.
        listeners.push_back(*Listen(context, tcp::v4(), port));
        const std::uint16_t bound = listeners.front().local_endpoint().port();
        // With port 0, IPv4 may get 40001 while another program holds 40001 on IPv6. The catch
        // then lets `listeners` go out of scope, which closes the IPv4 socket, and the next round
        // has the system pick again. A fixed port would only meet the same conflict, so its error
        // goes out at once.
        try {
            if (auto v6 = Listen(context, tcp::v6(), bound)) {
                listeners.push_back(std::move(*v6));
            }
            return listeners;
        } catch (const std::runtime_error&) {
            if (port != 0 || attempt == kPickedPortTries) {
                throw;  // the IPv4 listener closes on the way out
            }
        }
    }
}

tcp::acceptor ShareListener(tcp::acceptor& listener, asio::io_context& context) {
    const NativeSocket copy =
        DuplicateListener(static_cast<NativeSocket>(listener.native_handle()));
    if (copy == kNoSocket) {
        throw std::runtime_error("Cannot share the listening socket");
    }
    tcp::acceptor shared(context);
    boost::system::error_code ec;
    shared.assign(listener.local_endpoint().protocol(),
                  static_cast<tcp::acceptor::native_handle_type>(static_cast<std::uintptr_t>(copy)),
                  ec);
    // Only a successful assign hands the copy to `shared`; until then nothing else would close it.
    if (ec) {
        CloseSocket(copy);
        throw std::runtime_error("Cannot share the listening socket: " + ec.message());
    }
    return shared;
}

}  // namespace velquor
