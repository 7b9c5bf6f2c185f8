/*
 * Sends pointer, wheel, key and text input to a Wayland compositor as protocol requests. Start
 * runs once: it collects the globals, reads the seat's keymap, creates both devices and, as its
 * last step, starts the watcher thread. From then on the input methods build requests under
 * mutex_, Flush pushes them out, and the watcher alone dispatches the default queue. Key and
 * Button record what is held, so that ReleaseAll can let it go before the destructor stops the
 * watcher and closes the connection.
 */
#include "platform/linux/wlroots_events.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <utility>

#include "common/fatal_exit.h"
#include "common/program_message.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace velquor {
namespace {

const char* const kGone = "the Wayland compositor is gone";
// What a mouse's wheel notch measures as a distance (libinput's figure), beside the step.
constexpr int kNotchDistance = 15;

// Milliseconds for the requests' time field, cut to 32 bits: 12 s and 345678901 ns give 12345. The
// count wraps after about 49.7 days, so only the difference between two times means anything.
std::uint32_t Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

std::string DisplayName() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    return name != nullptr && name[0] != '\0' ? name : "wayland-0";
}

// Why the connection failed, for a line of the log.
std::string ConnectionError(wl_display* display) {
    const wl_interface* interface = nullptr;
    std::uint32_t id = 0;
    const int error = wl_display_get_error(display);
    // EPROTO is the one case in which libwayland has an interface and an error code to tell; any
    // other error is reported as a lost connection. The interface can still be null, hence the
    // test below.
    if (error == EPROTO) {
        const std::uint32_t code = wl_display_get_protocol_error(display, &interface, &id);
        return std::string("the Wayland compositor refused Velquor's input (") +
               (interface != nullptr ? interface->name : "unknown interface") + " error " +
               std::to_string(code) + ")";
    }
    return kGone;
}

// What the registry lists, for ReadWaylandInputOffers.
void OnOffered(void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
    auto* offers = static_cast<WaylandInputOffers*>(data);
    // Called once for each global, so a flag already set is kept: a later unrelated interface
    // would otherwise clear it.
    offers->virtualPointer =
        offers->virtualPointer || std::strcmp(interface, kVirtualPointerInterface) == 0;
    offers->virtualKeyboard =
        offers->virtualKeyboard || std::strcmp(interface, kVirtualKeyboardInterface) == 0;
}
// Needed though empty: libwayland aborts when an event arrives whose listener entry is null.
void OnGone(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kOffersListener{OnOffered, OnGone};

}  // namespace

WaylandInputOffers ReadWaylandInputOffers() {
    WaylandInputOffers offers;
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        return offers;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kOffersListener, &offers);
    // The compositor lists its globals before it answers the sync behind this call, so one round
    // trip is enough.
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return offers;
}

// Owns the Wayland objects of the class. The listeners receive its address as their data, so it
// must not move while they are attached; the unique_ptr around it sees to that.
struct WlrootsEvents::Connection {
    wl_display* display = nullptr;
    // Our own round trips go through this queue, while the watcher reads the default one.
    wl_event_queue* queue = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    std::uint32_t seatVersion = 0;
    std::uint32_t capabilities = 0;
    wl_keyboard* keyboard = nullptr;
    std::string seatKeymap;
    zwlr_virtual_pointer_manager_v1* pointerManager = nullptr;
    zwp_virtual_keyboard_manager_v1* keyboardManager = nullptr;
    zwlr_virtual_pointer_v1* pointer = nullptr;
    zwp_virtual_keyboard_v1* virtualKeyboard = nullptr;

    // Start can fail at any step, so each member may still be null. Devices go before the managers
    // that made them, and all proxies and the queue before the display they belong to.
    ~Connection() {
        if (pointer != nullptr) {
            zwlr_virtual_pointer_v1_destroy(pointer);
        }
        if (virtualKeyboard != nullptr) {
            zwp_virtual_keyboard_v1_destroy(virtualKeyboard);
        }
        if (pointerManager != nullptr) {
            zwlr_virtual_pointer_manager_v1_destroy(pointerManager);
        }
        if (keyboardManager != nullptr) {
            zwp_virtual_keyboard_manager_v1_destroy(keyboardManager);
        }
        ReleaseKeyboard();
        if (seat != nullptr) {
            if (seatVersion >= WL_SEAT_RELEASE_SINCE_VERSION) {
                wl_seat_release(seat);
            } else {
                wl_seat_destroy(seat);
            }
        }
        if (registry != nullptr) {
            wl_registry_destroy(registry);
        }
        if (display != nullptr) {
            // Disconnecting does not send what is still buffered, so the destroy requests above
            // need this flush.
            wl_display_flush(display);
        }
        if (queue != nullptr) {
            wl_event_queue_destroy(queue);
        }
        if (display != nullptr) {
            wl_display_disconnect(display);
        }
    }

    void ReleaseKeyboard() {
        if (keyboard == nullptr) {
            return;
        }
        if (seatVersion >= WL_KEYBOARD_RELEASE_SINCE_VERSION) {
            wl_keyboard_release(keyboard);
        } else {
            wl_keyboard_destroy(keyboard);
        }
        keyboard = nullptr;
    }

    static void OnGlobal(void* data, wl_registry* registry, std::uint32_t name,
                         const char* interface, std::uint32_t version) {
        auto* self = static_cast<Connection*>(data);
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && self->seat == nullptr) {
            // The handlers below cover the events up to version 5, so no newer one is asked for:
            // an offer of 9 binds 5, an offer of 3 binds 3.
            self->seatVersion = std::min<std::uint32_t>(version, 5);
            self->seat = static_cast<wl_seat*>(
                wl_registry_bind(registry, name, &wl_seat_interface, self->seatVersion));
            wl_seat_add_listener(self->seat, &kSeatListener, self);
        } else if (std::strcmp(interface, kVirtualPointerInterface) == 0) {
            self->pointerManager = static_cast<zwlr_virtual_pointer_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
        } else if (std::strcmp(interface, kVirtualKeyboardInterface) == 0) {
            self->keyboardManager = static_cast<zwp_virtual_keyboard_manager_v1*>(
                wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
        }
    }
    static void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
    static constexpr wl_registry_listener kRegistryListener{OnGlobal, OnGlobalRemove};

    static void OnCapabilities(void* data, wl_seat*, std::uint32_t capabilities) {
        static_cast<Connection*>(data)->capabilities = capabilities;
    }
    static void OnSeatName(void*, wl_seat*, const char*) {}
    static constexpr wl_seat_listener kSeatListener{OnCapabilities, OnSeatName};

    static void OnKeymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd,
                         std::uint32_t size) {
        auto* self = static_cast<Connection*>(data);
        if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
            void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (mapped != MAP_FAILED) {
                const auto* text = static_cast<const char*>(mapped);
                // The size counts the closing NUL, which strnlen leaves out: "abcd" arrives as 5
                // bytes and gives 4 characters. Without a NUL, the reading still stops at size.
                self->seatKeymap.assign(text, strnlen(text, size));
                munmap(mapped, size);
            }
        }
        // The descriptor is ours once the event delivers it, so it is closed on every path, also
        // when the keymap was not used.
        close(fd);
    }
    static void OnEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
    static void OnLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
    static void OnKey(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
                      std::uint32_t) {}
    static void OnModifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
                            std::uint32_t, std::uint32_t) {}
    static void OnRepeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
    static constexpr wl_keyboard_listener kKeyboardListener{OnKeymap, OnEnter,     OnLeave,
                                                            OnKey,    OnModifiers, OnRepeatInfo};
};

std::unique_ptr<WlrootsEvents> WlrootsEvents::Connect(const std::optional<WaylandScreens>& screens,
                                                      std::string& whyNot) {
    auto connection = std::make_unique<Connection>();
    connection->display = wl_display_connect(nullptr);
    if (connection->display == nullptr) {
        whyNot = "cannot connect to the Wayland compositor (" + DisplayName() +
                 "): " + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<WlrootsEvents> events(new WlrootsEvents(std::move(connection)));
    if (!events->Start(screens, whyNot)) {
        return nullptr;
    }
    return events;
}

WlrootsEvents::WlrootsEvents(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

// No lock is taken: nobody else has the object yet and the watcher does not run. For the same
// reason, plain round trips on the default queue are allowed here and nowhere later.
bool WlrootsEvents::Start(const std::optional<WaylandScreens>& screens, std::string& whyNot) {
    Connection& c = *connection_;
    c.queue = wl_display_create_queue(c.display);
    c.registry = wl_display_get_registry(c.display);
    wl_registry_add_listener(c.registry, &Connection::kRegistryListener, &c);
    // The globals, then the seat's capabilities.
    if (wl_display_roundtrip(c.display) < 0 || wl_display_roundtrip(c.display) < 0) {
        whyNot = ConnectionError(c.display);
        return false;
    }
    const std::string missing =
        MissingVirtualInput({c.pointerManager != nullptr, c.keyboardManager != nullptr});
    if (!missing.empty()) {
        whyNot = "the Wayland compositor offers " + missing;
        return false;
    }
    if (c.seat == nullptr) {
        whyNot = "the Wayland compositor has no seat to add a pointer and a keyboard to";
        return false;
    }
    // The user's layout, as the seat's keyboard reports it when it has one.
    if ((c.capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0) {
        c.keyboard = wl_seat_get_keyboard(c.seat);
        wl_keyboard_add_listener(c.keyboard, &Connection::kKeyboardListener, &c);
        if (wl_display_roundtrip(c.display) < 0) {
            whyNot = ConnectionError(c.display);
            return false;
        }
        // Only the first keymap is the user's: later ones would be ours too.
        c.ReleaseKeyboard();
    }
    userKeymapFromSeat_ = !c.seatKeymap.empty();
    userKeymap_ = userKeymapFromSeat_ ? c.seatKeymap : UsKeymapText();
    userTyping_ = KeymapTyping::FromText(userKeymap_);
    state_ = KeymapModifiers::FromText(userKeymap_);
    if (!userTyping_ || !state_) {
        whyNot = userKeymapFromSeat_ ? "cannot read the keymap of the seat's keyboard"
                                     : "cannot build a US keyboard layout (is xkb-data installed?)";
        return false;
    }

    c.pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(c.pointerManager, c.seat);
    c.virtualKeyboard =
        zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(c.keyboardManager, c.seat);
    try {
        // A virtual keyboard must have a keymap before its first key, or the compositor answers
        // with a protocol error. Upload throws on failure, which becomes whyNot here.
        Upload(userKeymap_);
    } catch (const std::exception& e) {
        whyNot = e.what();
        return false;
    }
    // A compositor that does not let us have them says so now.
    if (wl_display_roundtrip(c.display) < 0) {
        whyNot = ConnectionError(c.display);
        return false;
    }
    if (screens) {
        desktop_ = screens->desktop;
    }
    if (pipe2(wake_, O_CLOEXEC) != 0) {
        whyNot = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    // Last, as the round trips above dispatch the default queue on this thread, and that queue is
    // the watcher's from now on. A joinable watcher_ also tells the destructor that Start got this
    // far.
    watcher_ = std::thread([this] { Watch(); });
    return true;
}

WlrootsEvents::~WlrootsEvents() {
    // Started: the devices exist and the watcher reads.
    if (watcher_.joinable()) {
        ReleaseAll();
        const char end = 0;
        // An interrupted write must be repeated: without the byte the watcher could wait in poll
        // forever, and the join with it.
        while (write(wake_[1], &end, 1) < 0 && errno == EINTR) {
        }
        watcher_.join();
    }
    for (const int fd : wake_) {
        if (fd >= 0) {
            close(fd);
        }
    }
    // Only after the join, because the watcher uses the display until it returns.
    connection_.reset();
}

std::string WlrootsEvents::PathLine(const std::string& why) const {
    return std::string("input path: the compositor's virtual pointer and keyboard (") +
           kVirtualPointerInterface + ", " + kVirtualKeyboardInterface + "; " + why +
           "), keys by " +
           (userKeymapFromSeat_ ? "the seat keyboard's layout"
                                : "a US layout (the seat has no keyboard)");
}

// Follows libwayland's pattern for reading beside other threads: prepare, poll, then read or
// cancel. Each successful prepare must be answered by one of the two, or another thread's read,
// such as Roundtrip's, would wait for this one.
void WlrootsEvents::Watch() {
    wl_display* display = connection_->display;
    pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    for (;;) {
        // The prepare fails while events are already queued. They are dispatched first, since poll
        // watches only the socket and would sleep over them.
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0) {
                FatalExitOnce(ProgramMessage(ConnectionError(display)));
            }
        }
        if (poll(fds, 2, -1) < 0) {
            wl_display_cancel_read(display);
            if (errno == EINTR) {
                continue;
            }
            FatalExitOnce(ProgramMessage(std::string("cannot watch the Wayland connection: ") +
                                         std::strerror(errno)));
        }
        // The byte from the destructor, checked before the display so that the end wins when both
        // are ready. It need not be read, as the pipe is closed after the join.
        if (fds[1].revents != 0) {
            wl_display_cancel_read(display);
            return;
        }
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) {
            FatalExitOnce(ProgramMessage(ConnectionError(display)));
        }
    }
}

// Puts a keymap in force, then sends the modifiers that belong to it. It throws only before the
// request is made, so after a failure the old keymap and state_ still stand.
void WlrootsEvents::Upload(const std::string& keymap) {
    // Read first, so that the compositor never has a keymap whose modifiers we cannot follow.
    auto state = KeymapModifiers::FromText(keymap);
    if (!state) {
        throw std::runtime_error("cannot read a keymap of our own");
    }
    const int fd = memfd_create("velquor-keymap", MFD_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error(std::string("cannot hold a keymap: ") + std::strerror(errno));
    }
    // Sent with its NUL, as compositors send theirs.
    const std::size_t size = keymap.size() + 1;
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = write(fd, keymap.c_str() + written, size - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // Saved first, since close may change errno.
            const int error = errno;
            close(fd);
            throw std::runtime_error(std::string("cannot hold a keymap: ") + std::strerror(error));
        }
        written += static_cast<std::size_t>(n);
    }
    // The request takes a copy of the descriptor.
    zwp_virtual_keyboard_v1_keymap(connection_->virtualKeyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1,
                                   fd, static_cast<std::uint32_t>(size));
    close(fd);
    state_ = std::move(state);
    // Keys held from before are the user's layout's: they count again once it is back.
    if (&keymap == &userKeymap_) {
        // Chosen by address, not by content: only a caller that passes userKeymap_ itself gets the
        // held keys back, and a copy of its text would not.
        for (const std::uint32_t code : heldKeys_) {
            state_->Update(code, true);
        }
    }
    // Sent even when nothing is held. With Shift held through Type, for example, the text's own
    // keymap starts with no modifier down, and the user's returns with Shift down.
    const KeymapModifiers::Mask now = state_->Current();
    zwp_virtual_keyboard_v1_modifiers(connection_->virtualKeyboard, now.depressed, now.latched,
                                      now.locked, now.group);
}

// The compositor takes the modifiers from us, so a Shift press without the second request would
// not shift the next key. Nothing is recorded as held here: Key does that, and TypeStrokes
// releases what it presses.
void WlrootsEvents::Press(std::uint32_t code, bool down) {
    zwp_virtual_keyboard_v1_key(
        connection_->virtualKeyboard, Now(), code,
        down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    if (state_->Update(code, down)) {
        const KeymapModifiers::Mask now = state_->Current();
        zwp_virtual_keyboard_v1_modifiers(connection_->virtualKeyboard, now.depressed, now.latched,
                                          now.locked, now.group);
    }
}

void WlrootsEvents::Motion(std::int32_t dx, std::int32_t dy) {
    std::lock_guard lock(mutex_);
    if (released_) {
        return;
    }
    // Wayland's fixed-point numbers count 256ths, so a dx of 3 is sent as 768. The frame after it
    // marks the motion as complete.
    zwlr_virtual_pointer_v1_motion(connection_->pointer, Now(), wl_fixed_from_int(dx),
                                   wl_fixed_from_int(dy));
    zwlr_virtual_pointer_v1_frame(connection_->pointer);
}

bool WlrootsEvents::MotionTo(std::int32_t x, std::int32_t y) {
    std::lock_guard lock(mutex_);
    if (!desktop_ || desktop_->width <= 0 || desktop_->height <= 0) {
        return false;
    }
    if (released_) {
        return true;
    }
    // The compositor maps the extent onto its output layout: the same desktop.
    const auto along = [](std::int32_t at, std::int32_t origin) {
        // Absolute positions are unsigned and count from the desktop's corner: with an origin of
        // -1920, an x of 100 becomes 2020, and one of -2000 becomes 0. The 64-bit difference
        // cannot overflow.
        return static_cast<std::uint32_t>(std::max<std::int64_t>(0, std::int64_t{at} - origin));
    };
    zwlr_virtual_pointer_v1_motion_absolute(
        connection_->pointer, Now(), along(x, desktop_->x), along(y, desktop_->y),
        static_cast<std::uint32_t>(desktop_->width), static_cast<std::uint32_t>(desktop_->height));
    zwlr_virtual_pointer_v1_frame(connection_->pointer);
    return true;
}

void WlrootsEvents::Button(std::uint32_t code, bool down) {
    std::lock_guard lock(mutex_);
    if (released_) {
        return;
    }
    zwlr_virtual_pointer_v1_button(
        connection_->pointer, Now(), code,
        down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(connection_->pointer);
    if (down) {
        heldButtons_.insert(code);
    } else {
        heldButtons_.erase(code);
    }
}

void WlrootsEvents::Key(std::uint32_t code, bool down) {
    std::lock_guard lock(mutex_);
    if (released_) {
        return;
    }
    Press(code, down);
    if (down) {
        heldKeys_.insert(code);
    } else {
        heldKeys_.erase(code);
    }
}

void WlrootsEvents::Scroll(WheelAxis axis, std::int32_t notches) {
    std::lock_guard lock(mutex_);
    if (released_) {
        return;
    }
    // Wayland's vertical axis grows toward the user.
    const bool vertical = axis == WheelAxis::Vertical;
    // A vertical 2 gives -1, sent as two frames of distance -15 each; a horizontal 2 gives 1 and a
    // distance of 15. Zero notches also give -1, but the loop then sends nothing.
    const std::int32_t step = (vertical ? -notches : notches) > 0 ? 1 : -1;
    const std::uint32_t waylandAxis =
        vertical ? WL_POINTER_AXIS_VERTICAL_SCROLL : WL_POINTER_AXIS_HORIZONTAL_SCROLL;
    // A frame per notch, as a mouse's wheel sends them: some toolkits (GTK 4.8) take a frame of
    // several steps for one.
    for (std::int32_t i = 0; i < std::abs(notches); ++i) {
        zwlr_virtual_pointer_v1_axis_source(connection_->pointer, WL_POINTER_AXIS_SOURCE_WHEEL);
        zwlr_virtual_pointer_v1_axis_discrete(connection_->pointer, Now(), waylandAxis,
                                              wl_fixed_from_int(step * kNotchDistance), step);
        zwlr_virtual_pointer_v1_frame(connection_->pointer);
    }
}

// The keymap must be the one uploaded last, as its key codes mean something else under another.
// Characters without a stroke are left out silently; Type counts them. Each stroke ends with its
// keys up again, so heldKeys_ needs no entry.
void WlrootsEvents::TypeStrokes(std::u32string_view text, KeymapTyping& keymap) {
    for (const char32_t c : text) {
        const auto stroke = keymap.StrokeFor(c);
        if (!stroke) {
            continue;
        }
        for (const std::uint32_t modifier : stroke->modifiers) {
            Press(modifier, true);
        }
        Press(stroke->key, true);
        Press(stroke->key, false);
        for (auto modifier = stroke->modifiers.rbegin(); modifier != stroke->modifiers.rend();
             ++modifier) {
            Press(*modifier, false);
        }
    }
}

// Returns how many characters could not be typed. The lock is held throughout, so no Key or Button
// comes between the keymap changes.
std::size_t WlrootsEvents::Type(std::u32string_view text) {
    std::lock_guard lock(mutex_);
    if (released_) {
        return 0;
    }
    // On the user's layout where it holds every character: the shifted levels and the
    // shortcuts of the text's keys behave as on the real keyboard.
    bool everyOne = true;
    for (const char32_t c : text) {
        everyOne = everyOne && userTyping_->StrokeFor(c).has_value();
    }
    if (everyOne) {
        TypeStrokes(text, *userTyping_);
        return 0;
    }
    // Else through keymaps of our own, each holding as many of the text's characters as fit,
    // and the user's put back after them.
    std::size_t skipped = 0;
    std::size_t from = 0;
    while (from < text.size()) {
        std::u32string keys;
        std::size_t to = from;
        for (; to < text.size(); ++to) {
            if (keys.find(text[to]) == std::u32string::npos) {
                // Only a new character needs a key. If the limit were 3, "abcad" would be cut into
                // "abca" and "d": the second a reuses its key, and d finds none left.
                if (keys.size() == kTypingKeymapKeys) {
                    break;
                }
                keys.push_back(text[to]);
            }
        }
        const std::string keymap = TypingKeymapText(keys);
        const auto typing = KeymapTyping::FromText(keymap);
        const std::u32string_view part = text.substr(from, to - from);
        for (const char32_t c : part) {
            if (!typing || !typing->StrokeFor(c)) {
                ++skipped;
            }
        }
        if (typing) {
            Upload(keymap);
            TypeStrokes(part, *typing);
        }
        from = to;
    }
    Upload(userKeymap_);
    return skipped;
}

void WlrootsEvents::Flush() {
    wl_display* display = connection_->display;
    while (wl_display_flush(display) < 0) {
        // EAGAIN means that the socket is full; what was not sent stays in libwayland's buffer. A
        // wait of one second that runs out is no error: the loop just tries the flush again.
        if (errno != EAGAIN) {
            throw std::runtime_error(kGone);
        }
        // The compositor is behind: wait until it reads.
        pollfd out{wl_display_get_fd(display), POLLOUT, 0};
        if (poll(&out, 1, 1000) < 0 && errno != EINTR) {
            throw std::runtime_error(kGone);
        }
    }
}

void WlrootsEvents::Roundtrip() {
    // Waiting on a separate queue keeps the default queue's handlers on the watcher's thread. The
    // result is not looked at, as the watcher notices a lost connection itself.
    wl_display_roundtrip_queue(connection_->display, connection_->queue);
}

void WlrootsEvents::ReleaseAll() {
    std::lock_guard lock(mutex_);
    if (released_) {
        return;
    }
    // Set under the lock before the releases, so input waiting for mutex_ is dropped afterwards
    // and nothing is pressed again. Press does not test the flag and so still works below.
    released_ = true;
    for (const std::uint32_t code : heldButtons_) {
        zwlr_virtual_pointer_v1_button(connection_->pointer, Now(), code,
                                       WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(connection_->pointer);
    }
    for (const std::uint32_t code : heldKeys_) {
        Press(code, false);
    }
    heldButtons_.clear();
    heldKeys_.clear();
    Roundtrip();
}

}  // namespace velquor
