#include "http/server/http_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "server_fixture.h"

namespace velquor::server_test {
namespace {

TEST_F(Server, SilentClientIsDroppedAfterTheReadTimeout) {
    server_->Deactivate();
    HttpServerOptions options;
    options.idleTimeout = 300ms;
    options.requestTimeout = 300ms;
    options.readTimeout = 300ms;
    Start(options);

    ClientSocket silent(Family::V4, port_);
    silent.Send("GET /never-finished HTTP/1.1\r\nHost: pc\r\n");
    ClientSocket mute(Family::V4, port_);
    EXPECT_EQ(Get(port_, "/fine").body, "ok");

    bool complete = false;
    EXPECT_EQ(silent.ReceiveAll(&complete), "");
    EXPECT_TRUE(complete) << "not closed within the time-out";
    EXPECT_EQ(mute.ReceiveAll(&complete), "");
    EXPECT_TRUE(complete) << "not closed within the time-out";
    for (const auto& seen : handler_.Seen()) {
        EXPECT_NE(seen.Document, "/never-finished");
    }
}

// Head and body share one deadline from the first byte, which no read renews; the slot is free
// again once the trickler is cut off.
TEST_F(Server, ATricklingRequestIsCutOffAtItsDeadline) {
    server_->Deactivate();
    HttpServerOptions options;
    options.requestTimeout = 500ms;
    // Far beyond the test's bound: a deadline renewed by every byte would never end it.
    options.idleTimeout = 120s;
    options.readTimeout = 120s;
    options.maxConnections = 1;
    Start(options);

    struct Case {
        const char* name;
        std::string atOnce;
        std::string trickled;
    };
    const Case cases[] = {
        {"head", "", "GET /trickle HTTP/1.1\r\nX-Filler: " + std::string(7000, 'a')},
        {"body", "POST /trickle.api HTTP/1.1\r\nContent-Length: 60000\r\n\r\n",
         std::string(60000, 'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientSocket slow(Family::V4, port_);
        if (!c.atOnce.empty()) {
            slow.Send(c.atOnce);
        }
        const auto bound = std::chrono::steady_clock::now() + kSocketTimeout;
        bool cut = false;
        for (std::size_t at = 0; at < c.trickled.size() && std::chrono::steady_clock::now() < bound;
             ++at) {
            try {
                slow.Send(c.trickled.substr(at, 1));
            } catch (const std::runtime_error&) {
                cut = true;  // the server has closed the connection
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_TRUE(cut) << "still open after the whole bound";
        bool complete = false;
        EXPECT_EQ(slow.ReceiveAll(&complete), "");
        EXPECT_EQ(Get(port_, "/next").body, "ok") << "the one slot is still held";
    }
    for (const auto& seen : handler_.Seen()) {
        EXPECT_FALSE(seen.Document.starts_with("/trickle"));
    }
}

// A phone's first segment lost on the air comes a retransmission later: the connection waits.
TEST_F(Server, ARequestWhoseFirstByteComesLateIsAnswered) {
    ClientSocket late(Family::V4, port_);
    std::this_thread::sleep_for(2s);  // the late segment itself, not a wait for the server
    late.Send("GET /late HTTP/1.1\r\nHost: pc\r\n\r\n");
    EXPECT_EQ(ReceiveResponse(late).body, "ok");
}

}  // namespace
}  // namespace velquor::server_test
