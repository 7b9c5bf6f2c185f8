#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/eis_connect.h"
#include "platform/linux/keymap_typing.h"

struct ei;
struct ei_device;
struct ei_event;
struct ei_ping;
struct ei_seat;

namespace velquor {

// The session's events through libei, straight to the compositor over the connection that the
// portal handed out: no round trip per event, and typing by the key codes of the keyboard's own
// keymap. A thread of its own serves the connection (devices added, resumed, paused, the
// compositor's pings, the end); the input thread sends through the same context under a lock,
// since libei is not thread-safe.
class EisEvents final : public IWaylandEvents {
public:
    // `context`: a libei sender set up on the connection; owned from here on.
    EisEvents(ei* context, EisOptions options);
    ~EisEvents() override;
    EisEvents(const EisEvents&) = delete;
    EisEvents& operator=(const EisEvents&) = delete;

    // Waits until the compositor has handed over (and resumed) a pointer with buttons and a
    // wheel and a keyboard with its keymap. False with the reason when it has not by `limit`.
    bool WaitUntilReady(std::chrono::milliseconds limit, std::string& whyNot);

    void Motion(std::int32_t dx, std::int32_t dy) override;
    bool MotionTo(std::int32_t x, std::int32_t y) override;
    void Button(std::uint32_t code, bool down) override;
    void Key(std::uint32_t code, bool down) override;
    void Scroll(WheelAxis axis, std::int32_t notches) override;
    std::size_t Type(std::u32string_view text) override;
    void Flush() override;

private:
    struct Device {
        ei_device* device = nullptr;
        bool resumed = false;
        // A keyboard's keymap, where it has one.
        std::unique_ptr<KeymapTyping> keymap;
    };

    void Serve();
    // With mutex_ held: reads what the connection brought and handles every event.
    void Dispatch();
    void Handle(ei_event* event);
    Device* Find(ei_device* device);
    // With mutex_ held: a resumed device with the capability (libei's enum, as its value),
    // preferring one that also moves the pointer relatively; throws when there is none.
    Device& Resumed(unsigned capability);
    Device* FindResumed(unsigned capability);
    bool Ready(std::string* missing);
    void Press(ei_device* keyboard, std::uint32_t code, bool down);
    void Frame(ei_device* device);

    const EisOptions options_;
    std::thread thread_;
    // Wakes the thread to end.
    int wake_ = -1;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    ei* context_;
    ei_seat* seat_ = nullptr;
    ei_ping* bound_ = nullptr;
    // The compositor answered the ping sent after binding the seat: it has offered its devices.
    bool settled_ = false;
    bool lost_ = false;
    std::vector<Device> devices_;
    std::uint32_t sequence_ = 0;
};

}  // namespace velquor
