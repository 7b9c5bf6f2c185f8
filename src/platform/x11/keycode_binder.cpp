#include "platform/x11/keycode_binder.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "common/program_message.h"

namespace velquor {

unsigned KeycodeBinder::KeycodeFor(unsigned long keysym, std::span<const unsigned> held) {
    BeginCall();
    ServerKeymap keymap(display_);
    const KeyPlace place = PlaceFor(keymap, keysym, held);
    SendBindings(keymap);
    // A named key pressed where only its shifted column has it is still that key to the
    // programs that look at keycodes, which is all such keys are for.
    return place.keycode;
}

void KeycodeBinder::SendBindings(ServerKeymap& keymap) {
    // Most calls bind nothing: they cost neither a record nor a request.
    if (!keymap.HasChanges()) {
        return;
    }
    // Recorded before the change can reach the server, so that a kill in between leaves
    // nothing unrecorded behind.
    journal_.BeforeHolding();
    keymap.SendChanges();
}

void KeycodeBinder::Pace() {
    if (budgetCall_ == call_) {
        return;
    }
    budgetCall_ = call_;
    // The call's one change waits its turn; while it waits (a tenth of a second at most)
    // no other input is injected either, which is what slows a flood of such calls down.
    for (auto wait = keymapChanges_.Take(RateBudget::Clock::now());
         wait != RateBudget::Clock::duration::zero();
         wait = keymapChanges_.Take(RateBudget::Clock::now())) {
        if (!reportedPacing_) {
            reportedPacing_ = true;
            TellUser(
                "typing asks for keyboard-map changes faster than ten a second; they are "
                "paced to that");
        }
        std::this_thread::sleep_for(wait);
    }
}

KeycodeBinder::KeyPlace KeycodeBinder::PlaceFor(ServerKeymap& keymap, unsigned long keysym,
                                                std::span<const unsigned> held) {
    if (!keymap.Valid()) {
        return {};
    }
    // Prefer the unshifted column, so the key means the same whatever modifiers are held.
    for (int column = 0; column < 2; ++column) {
        if (const unsigned keycode = keymap.Find(keysym, column); keycode != 0) {
            const auto ours =
                std::find_if(bindings_.begin(), bindings_.end(),
                             [keycode](const Binding& b) { return b.keycode == keycode; });
            if (ours != bindings_.end()) {
                // Used again: the last of ours to be given to another keysym.
                Binding binding = std::move(*ours);
                binding.lastCall = call_;
                bindings_.erase(ours);
                bindings_.push_back(std::move(binding));
            }
            return {keycode, column == 1};
        }
    }
    Pace();
    unsigned keycode = keymap.FreeKeycode();
    std::vector<unsigned long> before;
    auto reused = bindings_.end();
    if (keycode != 0) {
        before = keymap.Row(keycode);
    } else {
        // Every keycode is taken: reuse the one of ours used longest ago, unless it is held or
        // this very call used it.
        for (auto it = bindings_.begin(); it != bindings_.end() && it->lastCall != call_;) {
            if (!keymap.Carries(it->keycode, it->keysym)) {
                // A layout switch gave the keycode to another key since: no longer ours.
                it = bindings_.erase(it);
                continue;
            }
            const unsigned candidate = it->keycode;
            if (std::find(held.begin(), held.end(), candidate) == held.end()) {
                keycode = candidate;
                reused = it;
                break;
            }
            ++it;
        }
    }
    if (keycode == 0) {
        if (!reportedNoSpareKeycode_) {
            reportedNoSpareKeycode_ = true;
            TellUser(
                "the X keymap lacks a key or character that was asked for and has no free "
                "keycode to bind it to; such keys are skipped");
        }
        return {};
    }
    // Bound until we need the keycode for another keysym or close, rather than only around
    // one press: a client that handles the press after we unbound it would see a key without
    // a symbol.
    if (!keymap.Set(keycode, {keysym})) {
        return {};
    }
    if (reused != bindings_.end()) {
        // What the keycode held before us is still what closing puts back.
        before = std::move(reused->before);
        bindings_.erase(reused);
    }
    bindings_.push_back({keycode, keysym, std::move(before), call_});
    return {keycode, false};
}

std::vector<HeldInput::BoundKeycode> KeycodeBinder::Bound() const {
    std::vector<HeldInput::BoundKeycode> bound;
    bound.reserve(bindings_.size());
    for (const Binding& binding : bindings_) {
        bound.push_back({binding.keycode, binding.keysym, binding.before});
    }
    return bound;
}

void KeycodeBinder::Unbind() {
    if (bindings_.empty()) {
        return;
    }
    ServerKeymap keymap(display_);
    for (const Binding& binding : bindings_) {
        // A keycode that a layout switch gave to another key since is no longer ours.
        if (keymap.Carries(binding.keycode, binding.keysym)) {
            keymap.Set(binding.keycode, binding.before);
        }
    }
    keymap.SendChanges();
    bindings_.clear();
}

}  // namespace velquor
