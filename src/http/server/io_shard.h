#pragma once

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "http/server/response_head.h"
#include "http/server/server_shared.h"
#include "http/server/socket_calls.h"

namespace velquor {

class Connection;

// One I/O thread with its own io_context, its own listening sockets (the same ports as the
// other shards') and the connections it accepted. Nothing here is shared between threads
// except through posts, so the hot path takes no lock.
class IoShard {
public:
    IoShard(ServerShared& shared, std::size_t maxConnections);
    ~IoShard();
    IoShard(const IoShard&) = delete;
    IoShard& operator=(const IoShard&) = delete;

    boost::asio::io_context& Context() { return context_; }
    ServerShared& Shared() { return shared_; }

    // Before Start.
    void AddListener(boost::asio::ip::tcp::acceptor acceptor);
    void Start();
    // From any thread: closes the listening sockets and every connection.
    void RequestStop();
    bool ListenersClosed() const { return listenersClosed_.load(); }
    // Once no connection is left: ends the thread.
    void Join();

    // For connections, on this shard's thread.
    std::string_view Date() { return date_.Now(); }
    void Release(Connection* connection);
    // The connection no longer counts against its peer's maximum.
    void ReleasePeer(Connection& connection);

private:
    struct Listener {
        explicit Listener(boost::asio::ip::tcp::acceptor a)
            : acceptor(std::move(a)), protocol(acceptor.local_endpoint().protocol()) {}
        boost::asio::ip::tcp::acceptor acceptor;
        boost::asio::ip::tcp protocol;
        bool paused = false;
    };

    // How connections are taken differs by platform (io_shard_accept_*.cpp): both end in
    // Adopt, and pause the listener at the connection limit or after a failure.
    void WaitForAccept(Listener& listener);
    void AcceptSome(Listener& listener);
    // Connections made to give way still count until their close is through, but not here.
    bool AtLimit() const { return count_ - evicting_ >= maxConnections_; }
    // Closes the connection that has been silent longest, of `peer` only when given; false when
    // there is none.
    bool EvictLongestSilent(const PeerAddress* peer);
    bool AnySilent() const;
    // Counts the peer's connection and takes it over; false when the peer already has its
    // maximum (the caller then closes the socket).
    bool AdmitPeer(const PeerAddress& peer);
    // AdmitPeer for a connection that has come, after making room for it: at the server's
    // limit, or the peer's, a silent connection (of that peer, for the peer's) gives way.
    bool AdmitMakingRoom(const PeerAddress& peer);
    void Adopt(Connection* connection);
    void Run();
    void PauseForRetry(Listener& listener);
    void ResumeAccepting();
    void ArmSweep();
    void Sweep();
    void StopHere();

    ServerShared& shared_;
    const std::size_t maxConnections_;
    boost::asio::io_context context_{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::vector<std::unique_ptr<Listener>> listeners_;
    boost::asio::steady_timer sweepTimer_;
    boost::asio::steady_timer retryTimer_;
    std::chrono::milliseconds sweepInterval_;
    Connection* first_ = nullptr;
    std::size_t count_ = 0;
    std::size_t evicting_ = 0;
    bool stopping_ = false;
    bool retryArmed_ = false;
    std::atomic<bool> listenersClosed_{false};
    HttpDateCache date_;
    std::thread thread_;
};

}  // namespace velquor
