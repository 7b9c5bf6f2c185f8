#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "common/worker_pool.h"
#include "http/handler.h"
#include "http/server/peer_counts.h"

namespace velquor {

// What every I/O thread of one running server shares.
struct ServerShared {
    IRequestHandler& handler;
    WorkerPool& workers;
    std::chrono::milliseconds idleTimeout;
    std::chrono::milliseconds requestTimeout;
    std::chrono::milliseconds readTimeout;
    std::chrono::milliseconds streamPingInterval;
    std::chrono::milliseconds streamSilenceLimit;
    std::function<void(const std::string&)> reportError;
    PeerCounts peers;
    PeerCounts streamPeers;
    // Open connections over all I/O threads: deactivation waits for it to reach zero.
    std::atomic<std::size_t> connections{0};

    void Report(const std::string& text) const {
        if (reportError) {
            reportError(text);
        }
    }
};

}  // namespace velquor
