#include "api/pairing_key.h"

#include <array>
#include <optional>
#include <utility>

namespace velquor {

namespace {

constexpr std::string_view kBase64Url =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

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

PairingKey::PairingKey(SettingsFile settings, RandomSource random)
    : settings_(std::move(settings)), random_(std::move(random)) {}

std::string PairingKey::Load(bool turnOn) {
    State loaded{true, {}};
    std::string damage;
    SettingsFile::Contents read;
    if (!settings_.Path().empty()) {
        read = settings_.Read();
        if (read.status == SettingsFile::Contents::Status::Damaged) {
            damage = read.problem;
        }
        // Only the user's own choice turns it off, and only in words this program writes.
        if (const auto it = read.values.find(kRequiredSetting); it != read.values.end()) {
            if (it->second == kOff) {
                loaded.required = false;
            } else if (it->second != kOn && damage.empty()) {
                damage = "its pairing setting is neither \"on\" nor \"off\"";
            }
            read.values.erase(it);
        }
        if (const auto it = read.values.find(kKeySetting); it != read.values.end()) {
            // Never echoed: even a damaged key may be most of the real one.
            if (IsPairingKeyText(it->second)) {
                loaded.key = it->second;
            } else if (damage.empty()) {
                damage = "its pairing key is damaged";
            }
            read.values.erase(it);
        }
    }
    if (!damage.empty()) {
        loaded.required = true;
    }
    {
        const std::lock_guard change(changeMutex_);
        // Required before a key exists, so that nothing is let through should none be made.
        Publish(State{loaded.required || turnOn, loaded.key});
    }
    if (damage.empty()) {
        if (!loaded.required && !turnOn) {
            return {};
        }
        // Makes and keeps a key when there is none.
        std::string problem = SetRequired(true);
        if (problem.empty() && !loaded.required) {
            // "/pair" over the user's "off": later starts require the key too.
            problem = Keep(kRequiredSetting, kOn);
        }
        return problem;
    }

    const std::lock_guard change(changeMutex_);
    std::string problem = "the settings file " + settings_.Path().string() + " is damaged (" +
                          damage + "): pairing stays on";
    problem += loaded.key.empty() ? " with a new key" : " with its key";
    if (loaded.key.empty()) {
        if (std::string failed = MakeKey(loaded.key); !failed.empty()) {
            return problem + "; " + failed;
        }
        Publish(loaded);
    }
    std::string whyNot;
    if (!settings_.KeepAsBad(whyNot)) {
        // Writing now would destroy the only copy of what the user may want back.
        return problem + "; " + whyNot + "; the key is kept only until Velquor ends";
    }
    problem += "; the damaged file is kept as " + settings_.BadCopyPath().string();
    // Whatever else was whole (a desktop's permission token) is not lost with it.
    read.values[kKeySetting] = loaded.key;
    read.values[kRequiredSetting] = kOn;
    if (!settings_.WriteAll(read.values, whyNot)) {
        problem += "; " + whyNot + "; the key is kept only until Velquor ends";
    }
    return problem;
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
        problem = Keep(kRequiredSetting, required ? kOn : kOff);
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
