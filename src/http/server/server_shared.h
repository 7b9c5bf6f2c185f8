#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>

#include "http/handler.h"
#include "http/server/worker_pool.h"

namespace velquor {

// What every I/O thread of one running server shares.
struct ServerShared {
    IRequestHandler& handler;
    WorkerPool& workers;
    std::chrono::milliseconds readTimeout;
    // Open connections over all I/O threads: deactivation waits for it to reach zero.
    std::atomic<std::size_t> connections{0};
};

}  // namespace velquor
