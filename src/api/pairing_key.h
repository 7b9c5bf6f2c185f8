#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "api/pairing.h"
#include "common/settings_file.h"

namespace velquor {

// The pairing key and whether it is required, kept in the settings file so that a phone paired
// once stays paired across restarts. Connection threads ask Required and Matches while the UI
// thread changes the state; the changes themselves come from one thread at a time.
class PairingKey final : public IPairing {
public:
    // Fills the span with secure random bytes; false when it cannot.
    using RandomSource = std::function<bool(std::span<std::uint8_t>)>;

    // The names in the settings file.
    static constexpr const char* kRequiredSetting = "pairing";
    static constexpr const char* kKeySetting = "pairing-key";
    // The values of kRequiredSetting.
    static constexpr const char* kOn = "on";
    static constexpr const char* kOff = "off";
    // 128 random bits in base64url without padding.
    static constexpr std::size_t kKeyLength = 22;

    // A file with an empty path keeps everything in memory only.
    PairingKey(SettingsFile settings, RandomSource random);

    // Reads the kept setting and key. Pairing is on unless the file says "off": a first start
    // and `turnOn` require the key, and the choice is kept. A file that cannot be read, or says
    // anything this program would not have written, fails closed: pairing on, with the kept key
    // when its line is whole, else a new one; the file goes aside as "<name>.bad" and a new one
    // keeps what was whole. A key is made when one is required and none is kept. Returns what
    // went wrong, in one line, empty when nothing did.
    std::string Load(bool turnOn);

    bool Required() const override;
    // False for every key while none is required.
    bool Matches(std::string_view key) const override;
    // The key for the phone's address: the key while one is required, else empty.
    std::string UrlKey() const;

    // Each returns what went wrong, empty when nothing did. A choice that cannot be kept in the
    // settings file holds until the program ends; without a random source no key is made and
    // nothing changes.
    std::string SetRequired(bool required);
    // Replaces the key: phones paired with the old one must scan the new one.
    std::string NewKey();

private:
    struct State {
        bool required = false;
        std::string key;
    };

    std::string MakeKey(std::string& key);
    std::string Keep(const std::string& name, const std::string& value);
    State Snapshot() const;
    void Publish(State state);

    SettingsFile settings_;
    RandomSource random_;
    std::mutex changeMutex_;  // one change at a time, the file with it
    mutable std::mutex stateMutex_;
    State state_;
};

}  // namespace velquor
