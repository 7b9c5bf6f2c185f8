#pragma once

#include <string_view>

namespace velquor {

// Whether input requests must carry the pairing key, and whether one does.
class IPairing {
public:
    virtual ~IPairing() = default;
    virtual bool Required() const = 0;
    // Compares in constant time: the answer's timing must not reveal how much of a guess was
    // right.
    virtual bool Matches(std::string_view key) const = 0;
};

}  // namespace velquor
