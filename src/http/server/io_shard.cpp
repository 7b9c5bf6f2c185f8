#include "http/server/io_shard.h"

#include <algorithm>
#include <boost/asio/post.hpp>

#include "http/server/connection.h"

namespace velquor {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Connections taken per wake-up before other work gets a turn.
constexpr int kAcceptBatch = 32;
// Out of descriptors or memory: try again a little later instead of spinning.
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
      sweepInterval_(std::clamp(shared.readTimeout / 4, std::chrono::milliseconds(5),
                                std::chrono::milliseconds(1000))) {}

IoShard::~IoShard() {
    Join();
    while (first_ != nullptr) {
        Connection* c = first_;
        first_ = c->next;
        delete c;
        shared_.connections.fetch_sub(1);
    }
}

void IoShard::AddListener(tcp::acceptor acceptor) {
    acceptor.non_blocking(true);
    listeners_.push_back(std::make_unique<Listener>(std::move(acceptor)));
}

void IoShard::Start() {
    for (auto& listener : listeners_) {
        WaitForAccept(*listener);
    }
    ArmSweep();
    thread_ = std::thread([this] { context_.run(); });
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

void IoShard::WaitForAccept(Listener& listener) {
    listener.acceptor.async_wait(tcp::acceptor::wait_read,
                                 [this, &listener](const boost::system::error_code& ec) {
                                     if (!ec && !stopping_) {
                                         AcceptSome(listener);
                                     }
                                 });
}

void IoShard::AcceptSome(Listener& listener) {
    for (int taken = 0; taken < kAcceptBatch; ++taken) {
        if (count_ >= maxConnections_) {
            // Connections wait in the kernel's backlog until one of ours closes.
            listener.paused = true;
            return;
        }
        boost::system::error_code ec;
        tcp::socket socket = listener.acceptor.accept(ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) {
            WaitForAccept(listener);
            return;
        }
        if (ec == asio::error::connection_aborted || ec == asio::error::interrupted) {
            continue;
        }
        if (ec) {
            listener.paused = true;
            if (!retryArmed_) {
                retryArmed_ = true;
                retryTimer_.expires_after(kAcceptRetry);
                retryTimer_.async_wait([this](const boost::system::error_code& waitEc) {
                    retryArmed_ = false;
                    if (!waitEc && !stopping_) {
                        ResumeAccepting();
                    }
                });
            }
            return;
        }
        auto* connection = new Connection(*this, std::move(socket));
        connection->next = first_;
        if (first_ != nullptr) {
            first_->prev = connection;
        }
        first_ = connection;
        ++count_;
        shared_.connections.fetch_add(1);
        connection->Start();
    }
    // A full batch: let the connections waiting on the reactor have their turn first.
    asio::post(context_, [this, &listener] {
        if (!stopping_) {
            AcceptSome(listener);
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
