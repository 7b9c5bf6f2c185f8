#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

#include "http/server/socket_calls.h"

namespace velquor {

// What a peer is counted as: an IPv4 address whole, an IPv6 address by its /64, the smallest
// network a single host is usually given and can pick addresses from at will.
PeerAddress PeerKeyOf(const PeerAddress& address);

// Open connections per peer over all I/O threads; taken only on accept and close.
class PeerCounts {
public:
    explicit PeerCounts(std::size_t maxPerPeer) : maxPerPeer_(maxPerPeer == 0 ? 1 : maxPerPeer) {}

    // Counts one more connection for `key`, or returns false when it already has the maximum.
    bool TryAdd(const PeerAddress& key);
    void Remove(const PeerAddress& key);

private:
    const std::size_t maxPerPeer_;
    std::mutex mutex_;
    std::map<PeerAddress, std::size_t> counts_;
};

}  // namespace velquor
