#include "api/pairing_key.h"

#include <array>
#include <optional>
#include <utility>

namespace velquor {

namespace {

constexpr std::string_view kBase64Url =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::string_view kOn = "on";

std::string Base64UrlWithoutPadding(std::span<const std::uint8_t> bytes) {
    std::string text;
    std::uint32_t bits = 0;
    int held = 0;
    for (const std::uint8_t byte : bytes) {
        bits = (bits << 8) | byte;
        held += 8;
        while (held >= 6) {
            held -= 6;
            text += kBase64Url[(bits >> held) & 0x3F];
        }
    }
    if (held > 0) {
        text += kBase64Url[(bits << (6 - held)) & 0x3F];
    }
    return text;
}

// The time taken depends on the lengths only, never on where the texts differ: a guess must not
// learn how much of it was right.
bool SameText(std::string_view expected, std::string_view given) {
    if (expected.size() != given.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        difference |= static_cast<unsigned char>(expected[i] ^ given[i]);
    }
    return difference == 0;
}

// Whether a text has the form of a key this program makes.
bool IsPairingKeyText(std::string_view text) {
    return text.size() == PairingKey::kKeyLength &&
           text.find_first_not_of(kBase64Url) == std::string_view::npos;
}

}  // namespace

PairingKey::PairingKey(std::filesystem::path settingsFile, RandomSource random)
    : settings_(std::move(settingsFile)), random_(std::move(random)) {}

std::string PairingKey::Load(bool turnOn) {
    State loaded;
    if (!settings_.Path().empty()) {
        loaded.required = settings_.Get(kRequiredSetting) == std::string(kOn);
        // A key changed by hand into something this program would not make is made anew.
        const std::optional<std::string> kept = settings_.Get(kKeySetting);
        if (kept && IsPairingKeyText(*kept)) {
            loaded.key = *kept;
        }
    }
    {
        const std::lock_guard change(changeMutex_);
        Publish(State{loaded.required && !loaded.key.empty(), loaded.key});
    }
    // A file that says "on" without a usable key is turned on as the user would turn it on.
    if (turnOn || loaded.required) {
        return SetRequired(true);
    }
    return {};
}

bool PairingKey::Required() const {
    const std::lock_guard lock(stateMutex_);
    return state_.required;
}

bool PairingKey::Matches(std::string_view key) const {
    const std::lock_guard lock(stateMutex_);
    return state_.required && !state_.key.empty() && SameText(state_.key, key);
}

std::string PairingKey::UrlKey() const {
    const std::lock_guard lock(stateMutex_);
    return state_.required ? state_.key : std::string();
}

PairingKey::State PairingKey::Snapshot() const {
    const std::lock_guard lock(stateMutex_);
    return state_;
}

void PairingKey::Publish(State state) {
    const std::lock_guard lock(stateMutex_);
    state_ = std::move(state);
}

std::string PairingKey::MakeKey(std::string& key) {
    std::array<std::uint8_t, 16> bytes{};
    if (!random_ || !random_(bytes)) {
        return "no pairing key could be made: the system's random source failed";
    }
    key = Base64UrlWithoutPadding(bytes);
    return {};
}

std::string PairingKey::Keep(const std::string& name, const std::string& value) {
    if (settings_.Path().empty()) {
        return "the pairing key is kept only until Velquor ends: the system names no folder "
               "for settings";
    }
    std::string whyNot;
    if (!settings_.Set(name, value, whyNot)) {
        return "the pairing key is kept only until Velquor ends: " + whyNot;
    }
    return {};
}

std::string PairingKey::SetRequired(bool required) {
    const std::lock_guard change(changeMutex_);
    State next = Snapshot();
    const bool wasRequired = next.required;
    std::string problem;
    bool newKey = false;
    if (required && next.key.empty()) {
        problem = MakeKey(next.key);
        if (!problem.empty()) {
            return problem;
        }
        newKey = true;
    }
    next.required = required;
    Publish(next);
    // The key goes first: a file that says "on" always has the key it needs.
    if (newKey) {
        problem = Keep(kKeySetting, next.key);
    }
    if (problem.empty() && (required != wasRequired || newKey)) {
        problem = Keep(kRequiredSetting, required ? std::string(kOn) : std::string());
    }
    return problem;
}

std::string PairingKey::NewKey() {
    const std::lock_guard change(changeMutex_);
    State next = Snapshot();
    std::string problem = MakeKey(next.key);
    if (!problem.empty()) {
        return problem;
    }
    Publish(next);
    return Keep(kKeySetting, next.key);
}

}  // namespace velquor
