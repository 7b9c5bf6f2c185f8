/*
 * Runs the server's life cycle: activation builds a Running object that owns the worker pool, the
 * state the shards share and the shards themselves, and deactivation stops and destroys it.
 * Listening sockets are opened once on the first shard, shared with the others, and only then do
 * the shard threads start. Stopping asks every shard to close, serves the caller's pump until
 * listeners and connections are gone, then joins the workers and the shard threads. Port, IPv6 and
 * active state are copied into atomics, so reading them never touches Running.
 */
#include "http/server/http_server.h"

#include <thread>
#include <vector>

#include "common/program_message.h"
#include "common/worker_pool.h"
#include "http/server/io_shard.h"
#include "http/server/listeners.h"
#include "http/server/server_shared.h"
#include "http/server/socket_calls.h"

namespace velquor {

namespace {

// How often deactivation serves the caller's queue while it waits.
constexpr std::chrono::milliseconds kPumpInterval{2};

}  // namespace

void ReportToStderr(const std::string& text) {
    TellUser(text);
}

// Everything that exists while the server is active.
class HttpServer::Running {
public:
    Running(IRequestHandler& handler, const HttpServerOptions& options, std::uint16_t port)
        : workers_(options.maxWaitingHandlers),
          shared_{handler,
                  workers_,
                  options.idleTimeout,
                  options.requestTimeout,
                  options.readTimeout,
                  options.streamPingInterval,
                  options.streamSilenceLimit,
                  options.reportError,
                  PeerCounts(options.maxConnectionsPerPeer),
                  PeerCounts(options.maxStreamsPerPeer)} {
        const unsigned threads =
            options.ioThreads == 0 || !ListenersCanBeShared() ? 1 : options.ioThreads;
        // Rounded up so the shards together hold at least the maximum: 512 over 3 threads gives
        // 171 each, 513 in all.
        const std::size_t perShard = (options.maxConnections + threads - 1) / threads;
        for (unsigned i = 0; i < threads; ++i) {
            shards_.push_back(std::make_unique<IoShard>(shared_, perShard));
        }
        auto listeners = OpenListeners(shards_.front()->Context(), port);
        port_ = listeners.front().local_endpoint().port();
        ipv6_ = listeners.size() > 1;
        // The copies must be made before the loop below moves the originals into the first shard.
        for (std::size_t i = 1; i < shards_.size(); ++i) {
            for (auto& listener : listeners) {
                shards_[i]->AddListener(ShareListener(listener, shards_[i]->Context()));
            }
        }
        for (auto& listener : listeners) {
            shards_.front()->AddListener(std::move(listener));
        }
        for (auto& shard : shards_) {
            shard->Start();
        }
    }

    ~Running() { Stop({}); }

    void Stop(const std::function<void()>& pump) {
        if (stopped_) {
            return;
        }
        for (auto& shard : shards_) {
            shard->RequestStop();
        }
        // Handlers on workers may be waiting for the caller's thread: serve it until every
        // connection is gone.
        for (;;) {
            bool listening = false;
            for (auto& shard : shards_) {
                listening = listening || !shard->ListenersClosed();
            }
            // A zero count alone is not enough: until its listeners are closed, a shard may still
            // accept another connection.
            if (!listening && shared_.connections.load() == 0) {
                break;
            }
            if (pump) {
                pump();
            }
            std::this_thread::sleep_for(kPumpInterval);
        }
        workers_.Join();
        for (auto& shard : shards_) {
            shard->Join();
        }
        stopped_ = true;
    }

    std::uint16_t Port() const { return port_; }
    bool Ipv6() const { return ipv6_; }

private:
    WorkerPool workers_;
    ServerShared shared_;
    // Declared after shared_ so that it is destroyed first: a shard's destructor still uses the
    // shared counts.
    std::vector<std::unique_ptr<IoShard>> shards_;
    std::uint16_t port_ = 0;
    bool ipv6_ = false;
    // Set only once everything is joined, so if the pump throws, a later Stop goes through all the
    // steps again.
    bool stopped_ = false;
};

HttpServer::HttpServer(IRequestHandler& handler, HttpServerOptions options)
    : handler_(handler), options_(options) {}

HttpServer::~HttpServer() {
    Deactivate();
}

void HttpServer::Activate(std::uint16_t port) {
    if (running_) {
        return;
    }
    // If construction throws, running_ stays null and the server remains inactive, so activation
    // can be tried again.
    running_ = std::make_unique<Running>(handler_, options_, port);
    boundPort_.store(running_->Port());
    listensOnIpv6_.store(running_->Ipv6());
    // Stored last, so a thread that sees the server become active also sees its port.
    active_.store(true);
}

void HttpServer::Deactivate(const std::function<void()>& pump) {
    if (!running_) {
        return;
    }
    running_->Stop(pump);
    running_.reset();
    boundPort_.store(0);
    listensOnIpv6_.store(false);
    active_.store(false);
}

}  // namespace velquor
