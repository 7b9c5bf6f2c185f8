/*
 * Sends input to the compositor through libei and keeps track of the devices it offers. ConnectEis
 * builds the context, hands it to EisEvents and waits until the needed devices are usable. From
 * then on a thread in Serve polls the connection, and Handle updates the device list and its
 * flags, while callers on other threads pick a resumed device from that list and send through it.
 * The mutex covers both sides, so a device cannot vanish in the middle of a call. Once the
 * connection is marked lost it stays so, and input calls throw.
 */
#include "platform/linux/eis_events.h"

#include <libei.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace velquor {
namespace {

// The compositor offers its devices within milliseconds of the connection.
constexpr auto kReadyLimit = std::chrono::seconds(5);

// What a notch is in libei's discrete scrolling.
constexpr std::int32_t kDiscreteNotch = 120;

const char* const kLostText = "the desktop ended its EIS connection";

bool Has(ei_device* device, unsigned capability) {
    return ei_device_has_capability(device, static_cast<ei_device_capability>(capability));
}

// Null when the device has no keymap, one that is not XKB, or one that cannot be mapped; the
// device is then kept but passed over as a keyboard. The mapping ends before the return, so the
// result must hold no view into the text.
std::unique_ptr<KeymapTyping> ReadKeymap(ei_device* device) {
    ei_keymap* keymap = ei_device_keyboard_get_keymap(device);
    if (keymap == nullptr || ei_keymap_get_type(keymap) != EI_KEYMAP_TYPE_XKB) {
        return nullptr;
    }
    const std::size_t size = ei_keymap_get_size(keymap);
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, ei_keymap_get_fd(keymap), 0);
    if (data == MAP_FAILED) {
        return nullptr;
    }
    auto typing = KeymapTyping::FromText(std::string_view(static_cast<const char*>(data), size));
    ::munmap(data, size);
    return typing;
}

}  // namespace

bool EisBuilt() {
    return true;
}

std::unique_ptr<IWaylandEvents> ConnectEis(int fd, EisOptions options, std::string& whyNot) {
    ei* context = ei_new_sender(nullptr);
    if (context == nullptr) {
        ::close(fd);
        whyNot = "libei made no context";
        return nullptr;
    }
    // Warnings and errors only: its informational lines are no business of the user's.
    ei_log_set_priority(context, EI_LOG_PRIORITY_WARNING);
    ei_configure_name(context, "Velquor");
    // Once this succeeds the descriptor belongs to the context and is closed with its last
    // reference. libei answers a negative errno, hence the sign change for strerror.
    if (const int error = ei_setup_backend_fd(context, fd); error < 0) {
        ei_unref(context);
        whyNot = std::string("libei cannot use the connection: ") + std::strerror(-error);
        return nullptr;
    }
    std::unique_ptr<EisEvents> events;
    try {
        // The constructor drops the context itself before it throws, so the handler has only the
        // reason to pass on.
        events = std::make_unique<EisEvents>(context, std::move(options));
    } catch (const std::exception& error) {
        whyNot = error.what();
        return nullptr;
    }
    // On failure the unique_ptr destroys the object, which stops the thread and closes the
    // connection.
    if (!events->WaitUntilReady(kReadyLimit, whyNot)) {
        return nullptr;
    }
    return events;
}

// Takes over the caller's reference to the context. The eventfd is made before the thread, because
// Serve polls it from its first round.
EisEvents::EisEvents(ei* context, EisOptions options)
    : options_(std::move(options)), context_(context) {
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    if (wake_ < 0) {
        ei_unref(context_);
        throw std::runtime_error(std::string("no eventfd: ") + std::strerror(errno));
    }
    try {
        // When a constructor throws, the destructor does not run, so the eventfd and the context
        // are released by hand here.
        thread_ = std::thread([this] { Serve(); });
    } catch (...) {
        ::close(wake_);
        ei_unref(context_);
        throw;
    }
}

EisEvents::~EisEvents() {
    const std::uint64_t one = 1;
    // Nothing reads the count back, so the eventfd stays readable and the thread stops even if it
    // had not reached poll yet.
    static_cast<void>(::write(wake_, &one, sizeof one));
    // After the join no other thread dispatches events, so the rest is taken down without the
    // lock; the context goes last, after the objects that came from it.
    thread_.join();
    ::close(wake_);
    for (Device& device : devices_) {
        ei_device_unref(device.device);
    }
    devices_.clear();
    if (seat_ != nullptr) {
        ei_seat_unref(seat_);
    }
    if (bound_ != nullptr) {
        ei_ping_unref(bound_);
    }
    // Closes the connection, which the compositor takes as the end of this client's devices.
    ei_unref(context_);
}

void EisEvents::Serve() {
    pollfd watched[2] = {{ei_get_fd(context_), POLLIN, 0}, {wake_, POLLIN, 0}};
    for (;;) {
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            // A poll that fails for another reason than a signal is treated as a lost connection,
            // since no further event could be received.
            std::lock_guard lock(mutex_);
            lost_ = true;
        } else if ((watched[1].revents & POLLIN) != 0) {
            // Checked before the connection, so a shutdown wins over waiting events, and it ends
            // the thread without calling the lost callback.
            return;
        } else {
            std::lock_guard lock(mutex_);
            Dispatch();
        }
        // Wakes WaitUntilReady, which tests its condition again after each batch of events.
        changed_.notify_all();
        bool lost = false;
        {
            // The flag is copied so that the callback runs without the mutex and may call the
            // input methods. It must not destroy this object, though: the destructor would join
            // the thread it runs on.
            std::lock_guard lock(mutex_);
            lost = lost_;
        }
        if (lost) {
            if (options_.lost) {
                options_.lost();
            }
            return;
        }
    }
}

// Called with the mutex held. The queue is emptied each time, because poll reports new data on the
// connection, not events that libei has already read and queued.
void EisEvents::Dispatch() {
    ei_dispatch(context_);
    while (ei_event* event = ei_get_event(context_)) {
        Handle(event);
        ei_event_unref(event);
    }
}

// The pointer leads into the vector: it holds until a device is added or removed, so use it only
// under the same lock.
EisEvents::Device* EisEvents::Find(ei_device* device) {
    const auto found = std::find_if(devices_.begin(), devices_.end(),
                                    [device](const Device& d) { return d.device == device; });
    return found == devices_.end() ? nullptr : &*found;
}

void EisEvents::Handle(ei_event* event) {
    switch (ei_event_get_type(event)) {
        case EI_EVENT_SEAT_ADDED:
            // The desktop's one seat; a second would be another user's.
            if (seat_ == nullptr) {
                seat_ = ei_seat_ref(ei_event_get_seat(event));
                // The list of capabilities is variadic and must end with the null pointer.
                ei_seat_bind_capabilities(seat_, EI_DEVICE_CAP_POINTER,
                                          EI_DEVICE_CAP_POINTER_ABSOLUTE, EI_DEVICE_CAP_BUTTON,
                                          EI_DEVICE_CAP_SCROLL, EI_DEVICE_CAP_KEYBOARD, nullptr);
                // Its answer comes after the devices that the binding brings.
                bound_ = ei_new_ping(context_);
                ei_ping(bound_);
            }
            break;
        case EI_EVENT_DEVICE_ADDED: {
            ei_device* device = ei_event_get_device(event);
            // A new device starts out paused and is passed over until its resume event. It takes
            // its own reference because the event is released right after Handle.
            Device added{ei_device_ref(device), false, nullptr};
            if (Has(device, EI_DEVICE_CAP_KEYBOARD)) {
                added.keymap = ReadKeymap(device);
            }
            devices_.push_back(std::move(added));
            break;
        }
        case EI_EVENT_DEVICE_REMOVED:
            if (Device* device = Find(ei_event_get_device(event)); device != nullptr) {
                ei_device_unref(device->device);
                // The position comes from pointer arithmetic on the contiguous vector: the third
                // device gives begin() + 2. The reference is dropped first, as the erase moves
                // later devices into this place.
                devices_.erase(devices_.begin() + (device - devices_.data()));
            }
            break;
        case EI_EVENT_DEVICE_RESUMED:
            if (Device* device = Find(ei_event_get_device(event)); device != nullptr) {
                device->resumed = true;
                // A pause ends the emulation, so each resume must start it again before events are
                // sent, with a higher sequence number than the last.
                ei_device_start_emulating(device->device, ++sequence_);
            }
            break;
        case EI_EVENT_DEVICE_PAUSED:
            if (Device* device = Find(ei_event_get_device(event)); device != nullptr) {
                device->resumed = false;
            }
            break;
        case EI_EVENT_KEYBOARD_MODIFIERS:
            if (Device* device = Find(ei_event_get_device(event));
                device != nullptr && device->keymap) {
                // Only the layout group and the locked modifiers are handed on, not those held
                // down or latched.
                device->keymap->SetState(ei_event_keyboard_get_xkb_group(event),
                                         ei_event_keyboard_get_xkb_mods_locked(event));
            }
            break;
        case EI_EVENT_PONG:
            if (ei_event_pong_get_ping(event) == bound_) {
                settled_ = true;
            }
            break;
        case EI_EVENT_DISCONNECT:
            lost_ = true;
            break;
        default:
            break;
    }
}

// Takes the first usable device, but lets one with relative motion replace one without. With A
// (buttons only) before B and C (buttons and motion), a search for buttons takes A, replaces it
// with B and stays there. Null when none fits; the mutex must be held.
EisEvents::Device* EisEvents::FindResumed(unsigned capability) {
    Device* chosen = nullptr;
    for (Device& device : devices_) {
        if (!device.resumed || !Has(device.device, capability)) {
            continue;
        }
        // Type uses the keymap unchecked and relies on this.
        if (capability == EI_DEVICE_CAP_KEYBOARD && !device.keymap) {
            continue;
        }
        // Buttons and the wheel where the relative moves go, as on a mouse.
        if (chosen == nullptr || (Has(device.device, EI_DEVICE_CAP_POINTER) &&
                                  !Has(chosen->device, EI_DEVICE_CAP_POINTER))) {
            chosen = &device;
        }
    }
    return chosen;
}

// The reference is good only while the caller holds the mutex. A lost connection and a lack of
// usable devices give different messages.
EisEvents::Device& EisEvents::Resumed(unsigned capability) {
    if (lost_) {
        throw std::runtime_error(kLostText);
    }
    Device* device = FindResumed(capability);
    if (device == nullptr) {
        throw std::runtime_error("the desktop has paused its input devices");
    }
    return *device;
}

// Absolute motion is not among the wanted capabilities, since MotionTo can answer false without
// it. With nothing lacking the answer is still false until the pong has arrived.
bool EisEvents::Ready(std::string* missing) {
    struct Wanted {
        unsigned capability;
        const char* name;
    };
    static constexpr Wanted kWanted[] = {
        {EI_DEVICE_CAP_POINTER, "pointer"},
        {EI_DEVICE_CAP_BUTTON, "buttons"},
        {EI_DEVICE_CAP_SCROLL, "wheel"},
        {EI_DEVICE_CAP_KEYBOARD, "keyboard with a keymap"},
    };
    std::string lacking;
    for (const Wanted& wanted : kWanted) {
        if (FindResumed(wanted.capability) == nullptr) {
            lacking += lacking.empty() ? wanted.name : std::string(", ") + wanted.name;
        }
    }
    if (missing != nullptr) {
        *missing = lacking;
    }
    return settled_ && lacking.empty();
}

bool EisEvents::WaitUntilReady(std::chrono::milliseconds limit, std::string& whyNot) {
    std::unique_lock lock(mutex_);
    // The wait releases the mutex, which lets Serve handle the events that make the condition
    // true.
    changed_.wait_for(lock, limit, [this] { return lost_ || Ready(nullptr); });
    if (lost_) {
        whyNot = "the compositor closed the EIS connection at once";
        return false;
    }
    std::string missing;
    // Asked again for the names: with no pointer or wheel after five seconds the reason reads
    // "offered no pointer, wheel within 5000 ms". An empty list means the pong is what did not
    // come, hence "answer".
    if (!Ready(&missing)) {
        whyNot = "the compositor's EIS connection offered no " +
                 (missing.empty() ? std::string("answer") : missing) + " within " +
                 std::to_string(limit.count()) + " ms";
        return false;
    }
    return true;
}

// Closes the group of events sent since the last frame, which the compositor then takes as one
// hardware event; each event sent must be followed by one.
void EisEvents::Frame(ei_device* device) {
    ei_device_frame(device, ei_now(context_));
}

void EisEvents::Motion(std::int32_t dx, std::int32_t dy) {
    std::lock_guard lock(mutex_);
    ei_device* device = Resumed(EI_DEVICE_CAP_POINTER).device;
    ei_device_pointer_motion(device, dx, dy);
    Frame(device);
}

// False when no resumed device has a region holding the point, also when all are paused; only a
// lost connection throws.
bool EisEvents::MotionTo(std::int32_t x, std::int32_t y) {
    std::lock_guard lock(mutex_);
    if (lost_) {
        throw std::runtime_error(kLostText);
    }
    for (const Device& device : devices_) {
        // Outside every region of the device the compositor would drop the event unseen.
        if (device.resumed && Has(device.device, EI_DEVICE_CAP_POINTER_ABSOLUTE) &&
            ei_device_get_region_at(device.device, x, y) != nullptr) {
            ei_device_pointer_motion_absolute(device.device, x, y);
            Frame(device.device);
            return true;
        }
    }
    return false;
}

void EisEvents::Button(std::uint32_t code, bool down) {
    std::lock_guard lock(mutex_);
    ei_device* device = Resumed(EI_DEVICE_CAP_BUTTON).device;
    ei_device_button_button(device, code, down);
    Frame(device);
}

// Each press or release gets its own frame, so a modifier is down before the key that needs it.
// The caller holds the mutex.
void EisEvents::Press(ei_device* keyboard, std::uint32_t code, bool down) {
    ei_device_keyboard_key(keyboard, code, down);
    Frame(keyboard);
}

void EisEvents::Key(std::uint32_t code, bool down) {
    std::lock_guard lock(mutex_);
    Press(Resumed(EI_DEVICE_CAP_KEYBOARD).device, code, down);
}

// Two vertical notches give a sign of -1 and two discrete events with y = -120; two horizontal
// ones give x = 120 twice. Zero notches send nothing.
void EisEvents::Scroll(WheelAxis axis, std::int32_t notches) {
    std::lock_guard lock(mutex_);
    ei_device* device = Resumed(EI_DEVICE_CAP_SCROLL).device;
    const bool vertical = axis == WheelAxis::Vertical;
    // libei's axes point down and right: a notch away from the user is a negative y.
    const std::int32_t direction = notches < 0 ? -1 : 1;
    const std::int32_t sign = vertical ? -direction : direction;
    const std::int32_t count = notches < 0 ? -notches : notches;
    // One event a notch, as a wheel sends them.
    for (std::int32_t i = 0; i < count; ++i) {
        if (options_.wheel == PortalWheelStyle::KdeSmoothFlipped) {
            const double distance = sign * kKdeNotchDistance;
            ei_device_scroll_delta(device, vertical ? 0.0 : distance, vertical ? distance : 0.0);
        } else {
            const std::int32_t steps = sign * kDiscreteNotch;
            ei_device_scroll_discrete(device, vertical ? 0 : steps, vertical ? steps : 0);
        }
        Frame(device);
    }
    if (options_.wheel == PortalWheelStyle::KdeSmoothFlipped && count > 0) {
        // The scroll ends with the last notch, so that kinetic scrolling does not carry it on.
        ei_device_scroll_stop(device, !vertical, vertical);
        Frame(device);
    }
}

// The lock is held for the whole text, so no other input call cuts in and the keyboard cannot be
// removed meanwhile. Modifiers are released in reverse: with modifiers A and B and key K, the
// order is A, B, K down, then K, B, A up. A character without a stroke is counted and skipped.
std::size_t EisEvents::Type(std::u32string_view text) {
    std::lock_guard lock(mutex_);
    Device& keyboard = Resumed(EI_DEVICE_CAP_KEYBOARD);
    std::size_t skipped = 0;
    for (const char32_t c : text) {
        const std::optional<KeyStroke> stroke = keyboard.keymap->StrokeFor(c);
        if (!stroke) {
            ++skipped;
            continue;
        }
        for (const std::uint32_t modifier : stroke->modifiers) {
            Press(keyboard.device, modifier, true);
        }
        Press(keyboard.device, stroke->key, true);
        Press(keyboard.device, stroke->key, false);
        for (auto modifier = stroke->modifiers.rbegin(); modifier != stroke->modifiers.rend();
             ++modifier) {
            Press(keyboard.device, *modifier, false);
        }
    }
    return skipped;
}

void EisEvents::Flush() {
    // Every event went out with its call; what is left to tell is whether the connection lives.
    std::lock_guard lock(mutex_);
    if (lost_) {
        throw std::runtime_error(kLostText);
    }
}

}  // namespace velquor
