#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "platform/linux/keymap_typing.h"
#include "platform/linux/wayland_events.h"
#include "platform/linux/wayland_screen.h"
#include "platform/linux/wayland_session.h"

struct wl_display;
struct wl_event_queue;
struct wl_registry;
struct wl_seat;
struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

namespace velquor {

// What the compositor at $WAYLAND_DISPLAY lists of the virtual input protocols, asked over a
// connection of its own; nothing when it cannot be reached.
WaylandInputOffers ReadWaylandInputOffers();

// Input through a wlroots compositor's virtual pointer and virtual keyboard, over a Wayland
// connection of its own. These compositors ask no permission. The keyboard types with the
// keymap that the seat's keyboard has when we connect (a US layout where the seat has none), and
// a character that layout lacks through a keymap of its own, uploaded for the text and replaced
// by the user's after it. A thread of its own reads the connection, so that its loss ends the
// program at once, as a lost X server does.
class WlrootsEvents final : public IWaylandEvents {
public:
    // Null with the reason when the compositor cannot be reached or lacks a protocol.
    static std::unique_ptr<WlrootsEvents> Connect(const std::optional<WaylandScreens>& screens,
                                                  std::string& whyNot);
    ~WlrootsEvents() override;
    WlrootsEvents(const WlrootsEvents&) = delete;
    WlrootsEvents& operator=(const WlrootsEvents&) = delete;

    // The log's line for this path, taken because `why` (no remote desktop portal, say).
    std::string PathLine(const std::string& why) const;
    void Motion(std::int32_t dx, std::int32_t dy) override;
    bool MotionTo(std::int32_t x, std::int32_t y) override;
    void Button(std::uint32_t code, bool down) override;
    void Key(std::uint32_t code, bool down) override;
    void Scroll(WheelAxis axis, std::int32_t notches) override;
    std::size_t Type(std::u32string_view text) override;
    void Flush() override;
    // Also waits until the compositor has the releases.
    void ReleaseAll() override;

private:
    struct Connection;

    explicit WlrootsEvents(std::unique_ptr<Connection> connection);
    bool Start(const std::optional<WaylandScreens>& screens, std::string& whyNot);
    void Watch();
    // With mutex_ held.
    void Upload(const std::string& keymap);
    void Press(std::uint32_t code, bool down);
    void TypeStrokes(std::u32string_view text, KeymapTyping& keymap);
    void Roundtrip();

    std::unique_ptr<Connection> connection_;
    std::thread watcher_;
    // Wakes the watcher to end.
    int wake_[2] = {-1, -1};

    mutable std::mutex mutex_;
    bool released_ = false;
    std::optional<ScreenRect> desktop_;
    // The user's keymap, as text and as what types with it.
    std::string userKeymap_;
    bool userKeymapFromSeat_ = false;
    std::unique_ptr<KeymapTyping> userTyping_;
    // The modifiers of the keymap in place, which the compositor takes from us.
    std::unique_ptr<KeymapModifiers> state_;
    std::set<std::uint32_t> heldKeys_;
    std::set<std::uint32_t> heldButtons_;
};

}  // namespace velquor
