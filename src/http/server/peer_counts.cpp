/*
 * Limits how many connections one peer may hold: PeerKeyOf reduces an address to its key, TryAdd
 * claims a place for that key and Remove gives it back.
 */
#include "http/server/peer_counts.h"

#include <algorithm>

namespace velquor {

PeerAddress PeerKeyOf(const PeerAddress& address) {
    static constexpr std::array<std::uint8_t, 12> kV4MappedPrefix{0, 0, 0, 0, 0,    0,
                                                                  0, 0, 0, 0, 0xFF, 0xFF};
    // Mapped IPv4 addresses must leave here: their first eight bytes are all zero, so the fill
    // below would merge them into one key.
    if (std::equal(kV4MappedPrefix.begin(), kV4MappedPrefix.end(), address.begin())) {
        return address;
    }
    PeerAddress key = address;
    std::fill(key.begin() + 8, key.end(), std::uint8_t{0});
    return key;
}

bool PeerCounts::TryAdd(const PeerAddress& key) {
    const std::lock_guard lock(mutex_);
    std::size_t& count = counts_[key];
    // The maximum is at least 1, so a refused key already had an entry and no zero count stays
    // behind.
    if (count >= maxPerPeer_) {
        return false;
    }
    ++count;
    return true;
}

void PeerCounts::Remove(const PeerAddress& key) {
    const std::lock_guard lock(mutex_);
    const auto it = counts_.find(key);
    if (it != counts_.end() && --it->second == 0) {
        counts_.erase(it);
    }
}

}  // namespace velquor
