#include "http/server/io_shard.h"

#include <algorithm>
#include <boost/asio/post.hpp>

#include "http/server/connection.h"

namespace velquor {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Pause after a failed accept.
constexpr std::chrono::milliseconds kAcceptRetry{50};

}  // namespace

IoShard::IoShard(ServerShared& shared, std::size_t maxConnections)
    : shared_(shared),
      maxConnections_(std::max<std::size_t>(1, maxConnections)),
      work_(context_.get_executor()),
      sweepTimer_(context_),
      retryTimer_(context_),
      // A connection lives at most a quarter of its timeout beyond it: one pass over a few
      // hundred connections costs less than a timer per connection.
      sweepInterval_(
          std::clamp(std::min({shared.idleTimeout, shared.requestTimeout, shared.readTimeout}) / 4,
                     std::chrono::milliseconds(5), std::chrono::milliseconds(1000))) {}

IoShard::~IoShard() {
    Join();
    while (first_ != nullptr) {
        Connection* c = first_;
        first_ = c->next;
        ReleasePeer(*c);
        delete c;
        shared_.connections.fetch_sub(1);
    }
}

void IoShard::AddListener(tcp::acceptor acceptor) {
    // Accepting never blocks: the listening socket is only read once the reactor says so.
    acceptor.non_blocking(true);
    listeners_.push_back(std::make_unique<Listener>(std::move(acceptor)));
}

void IoShard::Start() {
    for (auto& listener : listeners_) {
        WaitForAccept(*listener);
    }
    ArmSweep();
    thread_ = std::thread([this] { Run(); });
}

void IoShard::Run() {
    // A step that throws past its connection's own guard must not end the thread and leave
    // every other connection on it stranded.
    for (;;) {
        try {
            context_.run();
            return;
        } catch (const std::exception& e) {
            shared_.Report(std::string("HTTP server: ") + e.what());
        } catch (...) {
            shared_.Report("HTTP server: unknown exception");
        }
    }
}

void IoShard::ReleasePeer(Connection& connection) {
    if (connection.TakePeerCount()) {
        shared_.peers.Remove(connection.Peer());
    }
}

bool IoShard::AdmitPeer(const PeerAddress& peer) {
    return shared_.peers.TryAdd(PeerKeyOf(peer));
}

void IoShard::RequestStop() {
    asio::post(context_, [this] { StopHere(); });
}

void IoShard::StopHere() {
    stopping_ = true;
    boost::system::error_code ignored;
    for (auto& listener : listeners_) {
        listener->acceptor.close(ignored);
    }
    listenersClosed_.store(true);
    sweepTimer_.cancel();
    retryTimer_.cancel();
    // Close() never releases synchronously, so the list stays intact while it is walked.
    for (Connection* c = first_; c != nullptr; c = c->next) {
        c->Close();
    }
}

void IoShard::Join() {
    if (!thread_.joinable()) {
        return;
    }
    work_.reset();
    context_.stop();
    thread_.join();
}

void IoShard::Adopt(Connection* connection) {
    connection->next = first_;
    if (first_ != nullptr) {
        first_->prev = connection;
    }
    first_ = connection;
    ++count_;
    shared_.connections.fetch_add(1);
    connection->Start();
}

void IoShard::PauseForRetry(Listener& listener) {
    // Out of descriptors or memory: try again a little later instead of spinning. Any other
    // failure would repeat at once, so it waits just as long.
    listener.paused = true;
    if (retryArmed_) {
        return;
    }
    retryArmed_ = true;
    retryTimer_.expires_after(kAcceptRetry);
    retryTimer_.async_wait([this](const boost::system::error_code& ec) {
        retryArmed_ = false;
        if (!ec && !stopping_) {
            ResumeAccepting();
        }
    });
}

void IoShard::ResumeAccepting() {
    for (auto& listener : listeners_) {
        if (listener->paused) {
            listener->paused = false;
            AcceptSome(*listener);
        }
    }
}

void IoShard::Release(Connection* connection) {
    if (connection->prev != nullptr) {
        connection->prev->next = connection->next;
    } else {
        first_ = connection->next;
    }
    if (connection->next != nullptr) {
        connection->next->prev = connection->prev;
    }
    ReleasePeer(*connection);
    if (connection->Evicted()) {
        --evicting_;
    }
    delete connection;
    --count_;
    shared_.connections.fetch_sub(1);
    if (!stopping_ && count_ + 1 == maxConnections_) {
        asio::post(context_, [this] {
            if (!stopping_) {
                ResumeAccepting();
            }
        });
    }
}

bool IoShard::AdmitMakingRoom(const PeerAddress& peer) {
    if (AtLimit()) {
        EvictLongestSilent(nullptr);
    }
    if (AdmitPeer(peer)) {
        return true;
    }
    // A phone whose earlier connection lost its first segment is not locked out by it.
    const PeerAddress key = PeerKeyOf(peer);
    return EvictLongestSilent(&key) && AdmitPeer(peer);
}

bool IoShard::AnySilent() const {
    for (const Connection* c = first_; c != nullptr; c = c->next) {
        if (c->Idle()) {
            return true;
        }
    }
    return false;
}

bool IoShard::EvictLongestSilent(const PeerAddress* peer) {
    Connection* oldest = nullptr;
    for (Connection* c = first_; c != nullptr; c = c->next) {
        if (c->Idle() && (peer == nullptr || c->Peer() == *peer) &&
            (oldest == nullptr || c->AcceptedAt() < oldest->AcceptedAt())) {
            oldest = c;
        }
    }
    if (oldest == nullptr) {
        return false;
    }
    // Its peer's count is freed now: the new connection may be that same peer's.
    ReleasePeer(*oldest);
    oldest->Evict();
    ++evicting_;
    return true;
}

void IoShard::ArmSweep() {
    sweepTimer_.expires_after(sweepInterval_);
    sweepTimer_.async_wait([this](const boost::system::error_code& ec) {
        if (!ec && !stopping_) {
            Sweep();
            ArmSweep();
        }
    });
}

void IoShard::Sweep() {
    const auto now = std::chrono::steady_clock::now();
    for (Connection* c = first_; c != nullptr; c = c->next) {
        if (c->Expired(now)) {
            c->Close();
        }
    }
}

}  // namespace velquor
