/*
 * Checks on which address families the server listens, and how it starts, fails to start and
 * starts again. The fixture test talks to a server already running on port_, while the
 * ServerActivation tests build their own HttpServer around a FakeHandler and call Activate and
 * Deactivate themselves. Activate(0) leaves the choice of port to the system, so BoundPort must be
 * read before a client can connect. A refused connection is the sign that nothing listens.
 */
#include "http/server/http_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "server_fixture.h"

namespace velquor::server_test {
namespace {

TEST_F(Server, ListensOnIpv4AndIpv6) {
    ASSERT_TRUE(server_->ListensOnIpv6()) << "this system offers IPv6: the server must use it";
    EXPECT_EQ(Get(port_, "/v4", Family::V4).body, "ok");
    EXPECT_EQ(Get(port_, "/v6", Family::V6).body, "ok");
}

// Listens on one family only, as another program holding the port would.
class PortHolder {
public:
    explicit PortHolder(Family family) : acceptor_(context_) {
        const tcp::endpoint any = family == Family::V4
                                      ? tcp::endpoint(asio::ip::address_v4::any(), 0)
                                      : tcp::endpoint(asio::ip::address_v6::any(), 0);
        acceptor_.open(any.protocol());
        if (family == Family::V6) {
            // A dual-stack IPv6 socket would take the IPv4 port as well, leaving no free family
            // for the test to probe.
            acceptor_.set_option(asio::ip::v6_only(true));
        }
        acceptor_.bind(any);
        acceptor_.listen();
    }
    std::uint16_t Port() const { return acceptor_.local_endpoint().port(); }

private:
    // Declared before the acceptor, which is built on it and must be destroyed first.
    asio::io_context context_;
    tcp::acceptor acceptor_;
};

TEST(ServerActivation, PortTakenOnEitherFamilyThrowsAndLeavesNothingListening) {
    for (const Family taken : {Family::V4, Family::V6}) {
        SCOPED_TRACE(taken == Family::V4 ? "IPv4 taken" : "IPv6 taken");
        PortHolder holder(taken);
        FakeHandler handler;
        HttpServer server(handler);
        EXPECT_THROW(server.Activate(holder.Port()), std::runtime_error);
        EXPECT_FALSE(server.Active());
        EXPECT_EQ(server.BoundPort(), 0);
        const Family other = taken == Family::V4 ? Family::V6 : Family::V4;
        // The probe goes to the family the holder left free. With IPv4 taken, a server that had
        // already opened its IPv6 listener must have closed it again when the other half failed.
        ClientSocket probe(other, holder.Port());
        EXPECT_EQ(probe.ConnectError(), asio::error::connection_refused)
            << "something still listens";

        // The same server starts on a free port afterwards.
        server.Activate(0);
        EXPECT_TRUE(server.Active());
        EXPECT_EQ(Get(server.BoundPort(), "/").body, "ok");
        server.Deactivate();
    }
}

TEST(ServerActivation, RestartsOnTheSamePortAfterServing) {
    FakeHandler handler;
    HttpServer server(handler);
    server.Activate(0);
    const std::uint16_t port = server.BoundPort();
    // Connections closed by the server leave TIME_WAIT sockets on its port.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(Get(port, "/").Status(), 200);
    }
    server.Deactivate();
    EXPECT_FALSE(server.Active());
    EXPECT_EQ(ClientSocket(Family::V4, port).ConnectError(), asio::error::connection_refused);
    server.Activate(port);
    EXPECT_TRUE(server.Active());
    EXPECT_EQ(Get(port, "/").body, "ok");
    // Activating an active server changes nothing.
    server.Activate(0);
    // Had the second call opened a new listener, port 0 would have let the system choose another
    // number.
    EXPECT_EQ(server.BoundPort(), port);
}

}  // namespace
}  // namespace velquor::server_test
