/*
 * Turns each injected input call into a line of text, so that a test can compare a whole sequence
 * of input at once. The event methods build their text and pass it to Record, which appends it
 * under the mutex; Events copies the list under the same mutex, so one thread may inject while
 * another reads. The screen size and the untypable characters are read without the lock and need
 * to be set before input starts.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/input.h"

namespace velquor::testing {

// Records every injected event as text ("move 5 -3", "left down", "wheel 120", "back up"), and
// each hand-over to the system as "flush".
class RecordingInput final : public IInput {
public:
    CursorPoint cursor{};
    ScreenSize screen{1920, 1080};

    CursorPoint GetCursorPos() override {
        const std::lock_guard lock(mutex_);
        return cursor;
    }
    void SetCursorPos(std::int32_t x, std::int32_t y) override {
        // Record takes the mutex itself and std::mutex is not recursive, so this call has to
        // finish before the lock below is taken.
        Record("set " + std::to_string(x) + " " + std::to_string(y));
        const std::lock_guard lock(mutex_);
        cursor = {x, y};
    }
    void MoveRelative(std::int32_t dx, std::int32_t dy) override {
        Record("move " + std::to_string(dx) + " " + std::to_string(dy));
        const std::lock_guard lock(mutex_);
        // Nothing is clamped to the screen: from 0,0 a move of 5,-3 leaves the cursor at 5,-3.
        cursor.x += dx;
        cursor.y += dy;
    }
    void Button(MouseButton button, bool down) override {
        // Any button other than left and right is recorded as "middle".
        const char* name = button == MouseButton::Left    ? "left"
                           : button == MouseButton::Right ? "right"
                                                          : "middle";
        Record(std::string(name) + (down ? " down" : " up"));
    }
    void Wheel(std::int32_t delta) override { Record("wheel " + std::to_string(delta)); }
    void HorizontalWheel(std::int32_t delta) override { Record("hwheel " + std::to_string(delta)); }
    void Key(NamedKey key, bool down) override {
        const std::string name = key == NamedKey::BrowserBack ? "back"
                                 : key == NamedKey::BrowserForward
                                     ? "forward"
                                     : "key " + std::to_string(static_cast<int>(key));
        Record(name + (down ? " down" : " up"));
    }
    // Typed text as UTF-8; the characters listed in `untypable` are skipped and counted.
    std::size_t TypeText(std::u32string_view text) override {
        // With "b" untypable, "abc" records "type ac" and returns 1; text skipped entirely still
        // records "type " with nothing after it.
        std::string typed;
        std::size_t skipped = 0;
        for (const char32_t c : text) {
            if (untypable.find(c) != std::u32string::npos) {
                ++skipped;
            } else {
                AppendUtf8(typed, static_cast<std::uint32_t>(c));
            }
        }
        Record("type " + typed);
        return skipped;
    }
    std::u32string untypable;
    ScreenSize PrimaryScreenSize() override { return screen; }
    void Flush() override { Record("flush"); }

    std::vector<std::string> Events() const {
        const std::lock_guard lock(mutex_);
        return events_;
    }

private:
    void Record(std::string event) {
        const std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

}  // namespace velquor::testing
