#include "http/server/http_server.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "listen_queue.h"
#include "open_files.h"
#include "server_fixture.h"

namespace velquor::server_test {
namespace {

TEST_F(Server, OversizedOrMalformedRequestGets400WithoutStallingOthers) {
    const std::string bigHead =
        "GET /big HTTP/1.1\r\nHost: pc\r\nX-Filler: " + std::string(9000, 'a') + "\r\n\r\n";
    const std::string bigBody =
        "POST /big HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: 70000\r\n\r\n" +
        std::string(70000, 'b');
    const std::string badLine = "GET /x HTTP/9.x\r\n\r\n";
    for (const std::string* request : {&bigHead, &bigBody, &badLine}) {
        SCOPED_TRACE(request->substr(0, 20));
        // A slow bad client is in the middle of its request meanwhile.
        ClientSocket slow(Family::V4, port_);
        slow.Send(request->substr(0, 4000));
        EXPECT_EQ(Get(port_, "/fine").body, "ok");
        slow.Send(request->substr(4000 < request->size() ? 4000 : request->size()));
        const Response r = ReceiveResponse(slow);
        EXPECT_TRUE(r.complete);
        EXPECT_EQ(r.statusLine, "HTTP/1.1 400 Bad Request");
        EXPECT_EQ(r.Header("content-length"), "0");
        EXPECT_EQ(r.Header("connection"), "close");
    }
    for (const auto& seen : handler_.Seen()) {
        EXPECT_NE(seen.Document, "/big");
    }
    // Just inside the limits is fine.
    const std::string fits =
        "GET /fits HTTP/1.1\r\nX-Filler: " + std::string(8000, 'a') + "\r\n\r\n";
    EXPECT_EQ(Exchange(port_, fits).Status(), 200);
}

TEST_F(Server, AtTheConnectionLimitNewClientsWaitForAFreeSlot) {
    server_->Deactivate();
    HttpServerOptions options;
    options.maxConnections = 2;
    // One reactor: whatever it answers, it has seen every socket that was ready before.
    options.ioThreads = 1;
    Start(options);

    // Until the system holds `count` connections that the server has not accepted, where the
    // system tells; never beyond the bound.
    const auto untilAwaitingAccept = [this](std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + kSocketTimeout;
        for (;;) {
            const std::optional<std::size_t> waiting = testing::ConnectionsAwaitingAccept(port_);
            if (!waiting || *waiting == count || std::chrono::steady_clock::now() > deadline) {
                return;
            }
            std::this_thread::sleep_for(1ms);
        }
    };

    // Two clients hold both slots with heads that are not finished yet.
    constexpr std::string_view kHead =
        "POST /held HTTP/1.1\r\nContent-Length: 2\r\nExpect: 100-continue\r\n";
    auto first = std::make_unique<ClientSocket>(Family::V4, port_);
    ClientSocket second(Family::V4, port_);
    first->Send(kHead);
    second.Send(kHead);
    untilAwaitingAccept(0);
    ClientSocket third(Family::V4, port_);
    third.Send("GET /third HTTP/1.1\r\n\r\n");
    untilAwaitingAccept(1);

    // The go-ahead for the second comes from a turn of the reactor after the one that gave the
    // first's, and so after the third was ready to accept: a server over its limit would have
    // served it by then. Neither go-ahead frees a slot.
    first->Send("\r\n");
    EXPECT_EQ(first->ReceiveUntil("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
    second.Send("\r\n");
    EXPECT_EQ(second.ReceiveUntil("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
    EXPECT_EQ(handler_.Seen().size(), 0u) << "served beyond the limit";

    // The first's slot is free once it has its answer and the server has closed.
    first->Send("ok");
    EXPECT_EQ(ReceiveResponse(*first).body, "ok");
    EXPECT_EQ(ReceiveResponse(third).body, "ok");
    second.Send("ok");
    EXPECT_EQ(ReceiveResponse(second).body, "ok");
    EXPECT_EQ(handler_.Seen().size(), 3u);
}

TEST_F(Server, ParallelClientsAllGetTheirAnswer) {
    handler_.SetAnswer([](const TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response) {
        response.ContentText = request.Params.empty() ? "none" : request.Params.front();
    });
    // Some requests wait for the UI queue, which a stand-in UI thread keeps serving.
    std::atomic<bool> done{false};
    std::thread ui([&] {
        while (!done.load()) {
            handler_.ui.Pump();
            std::this_thread::sleep_for(1ms);
        }
    });
    for (const unsigned ioThreads : {1u, 2u}) {
        SCOPED_TRACE(std::to_string(ioThreads) + " I/O threads");
        server_->Deactivate([this] { handler_.ui.Pump(); });
        HttpServerOptions options;
        options.ioThreads = ioThreads;
        Start(options);
        constexpr int kThreads = 16;
        constexpr int kEach = 60;
        std::atomic<int> right{0};
        std::vector<std::thread> clients;
        for (int t = 0; t < kThreads; ++t) {
            clients.emplace_back([&, t] {
                for (int i = 0; i < kEach; ++i) {
                    const std::string item = "n=" + std::to_string(t * kEach + i);
                    const std::string path = (i % 10 == 0 ? "/ui.api?" : "/move.api?") + item;
                    const Response r = Get(port_, path, t % 2 ? Family::V6 : Family::V4);
                    if (r.complete && r.Status() == 200 && r.body == item) {
                        ++right;
                    }
                }
            });
        }
        for (auto& c : clients) {
            c.join();
        }
        EXPECT_EQ(right.load(), kThreads * kEach);
    }
    done = true;
    ui.join();
}

TEST_F(Server, IdleConnectionsOfOnePeerDoNotKeepOthersOut) {
    server_->Deactivate();
    HttpServerOptions options;
    // Deadlines far off: here only the per-peer cap keeps the idle peer in check.
    options.idleTimeout = 120s;
    options.requestTimeout = 120s;
    Start(options);
    constexpr std::size_t kIdle = 600;
    ASSERT_TRUE(testing::RaiseOpenFileLimit(4 * kIdle + 64));

    // All of 127/8 is this machine: another address is another peer.
    asio::io_context context;
    std::vector<std::unique_ptr<tcp::socket>> idle;
    const tcp::endpoint idlePeer(asio::ip::make_address_v4("127.0.0.2"), 0);
    for (std::size_t i = 0; i < kIdle; ++i) {
        auto socket = std::make_unique<tcp::socket>(context);
        socket->open(tcp::v4());
        socket->bind(idlePeer);
        boost::system::error_code ec;
        socket->connect(Loopback(Family::V4, port_), ec);
        ASSERT_FALSE(ec) << "connection " << i << ": " << ec.message();
        idle.push_back(std::move(socket));
    }
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Get(port_, "/other-peer").body, "ok");
    }

    // Each one beyond the cap took the place of the peer's longest silent one: as many were
    // closed as the cap was passed by, and the rest are kept.
    std::size_t closed = 0;
    std::array<char, 1> byte;
    for (auto& socket : idle) {
        socket->async_read_some(asio::buffer(byte),
                                [&](const boost::system::error_code&, std::size_t) { ++closed; });
    }
    const std::size_t beyondCap = kIdle - options.maxConnectionsPerPeer;
    const auto bound = std::chrono::steady_clock::now() + kSocketTimeout;
    while (closed < beyondCap && context.run_one_until(bound) != 0) {
    }
    context.poll();
    EXPECT_EQ(closed, beyondCap);
    for (auto& socket : idle) {
        socket->close();
    }
    context.restart();
    context.run();
    EXPECT_EQ(Get(port_, "/after").body, "ok");
}

// Silent connections give way to new ones, the longest silent first: at the server's limit to
// anyone, at a peer's limit to that peer.
TEST_F(Server, SilentConnectionsMakeRoomForNewOnes) {
    struct Case {
        const char* name;
        std::size_t maxConnections;
        std::size_t maxPerPeer;
        const char* silentPeer;
    };
    const Case cases[] = {
        {"server's limit", 4, 64, "127.0.0.2"},
        {"peer's limit", 512, 4, "127.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_->Deactivate();
        HttpServerOptions options;
        options.maxConnections = c.maxConnections;
        options.maxConnectionsPerPeer = c.maxPerPeer;
        options.ioThreads = 1;
        Start(options);

        // One after the other, so that the first is the longest silent: the kernel may hold a
        // silent connection back for a while before handing it over.
        std::vector<std::unique_ptr<ClientSocket>> silent;
        for (std::size_t i = 0; i < 4; ++i) {
            silent.push_back(std::make_unique<ClientSocket>(port_, c.silentPeer));
            ASSERT_FALSE(silent.back()->ConnectError());
            ASSERT_TRUE(testing::WaitUntilAccepted(port_, c.silentPeer, i + 1, kSocketTimeout));
        }

        EXPECT_EQ(Get(port_, "/new").body, "ok");
        bool closed = false;
        EXPECT_EQ(silent.front()->ReceiveAll(&closed), "");
        EXPECT_TRUE(closed);
        for (std::size_t i = 1; i < silent.size(); ++i) {
            silent[i]->Send("GET /kept HTTP/1.1\r\n\r\n");
            EXPECT_EQ(ReceiveResponse(*silent[i]).body, "ok") << "connection " << i;
        }
    }
}

}  // namespace
}  // namespace velquor::server_test
