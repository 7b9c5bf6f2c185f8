#pragma once

#include <mutex>

#include "platform/input.h"

namespace velquor {

// Input through the Win32 calls that the web client's requests map to: SetCursorPos,
// GetCursorPos, mouse_event, SendInput, GetSystemMetrics.
class Win32Input final : public IInput {
public:
    CursorPoint GetCursorPos() override;
    void SetCursorPos(std::int32_t x, std::int32_t y) override;
    // Read and set under one lock, so that moves arriving together never lose movement.
    void MoveRelative(std::int32_t dx, std::int32_t dy) override;
    void Button(MouseButton button, bool down) override;
    void Wheel(std::int32_t delta) override;
    void HorizontalWheel(std::int32_t delta) override;
    void Key(NamedKey key, bool down) override;
    // Characters as themselves (KEYEVENTF_UNICODE), beyond U+FFFF as their surrogate pair.
    std::size_t TypeText(std::u32string_view text) override;
    ScreenSize PrimaryScreenSize() override;
    // Each call hands its event to the system already.
    void Flush() override {}

    // The flags of mouse_event for each button and the virtual-key code of each key.
    static std::uint32_t ButtonFlags(MouseButton button, bool down);
    static std::uint8_t KeyCode(NamedKey key);

private:
    std::mutex moveLock_;
};

}  // namespace velquor
