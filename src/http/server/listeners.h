#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <vector>

namespace velquor {

// Listening sockets on all IPv4 addresses and, when the system offers IPv6, on all IPv6
// addresses (IPv6 only, so the two never overlap), on one port. Port 0 lets the system pick
// one port for both. Throws std::runtime_error, with nothing left open, when any socket cannot
// be opened, bound or set listening.
std::vector<boost::asio::ip::tcp::acceptor> OpenListeners(boost::asio::io_context& context,
                                                          std::uint16_t port);

// Another acceptor, in `context`, for the same listening socket.
boost::asio::ip::tcp::acceptor ShareListener(boost::asio::ip::tcp::acceptor& listener,
                                             boost::asio::io_context& context);

}  // namespace velquor
