#include "platform/x11/xtest_input.h"

#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <limits>

#include "common/fatal_exit.h"

namespace velquor {

namespace {

constexpr unsigned kLeftButton = 1;
constexpr unsigned kRightButton = 3;
constexpr unsigned kWheelAwayButton = 4;
constexpr unsigned kWheelTowardButton = 5;

// XTest carries coordinates as 16-bit fields and Xlib truncates wider values silently, so a far
// move would wrap around to a near one. Saturating keeps it far: the server clamps it to the
// screen's edge as it would the full value, since no screen is larger than 32767 pixels.
int ToProtocolCoordinate(std::int32_t value) {
    return std::clamp<std::int32_t>(value, std::numeric_limits<std::int16_t>::min(),
                                    std::numeric_limits<std::int16_t>::max());
}

std::size_t KeyIndex(BrowserKey key) {
    return key == BrowserKey::Back ? 0 : 1;
}

unsigned long KeysymFor(BrowserKey key) {
    return key == BrowserKey::Back ? XF86XK_Back : XF86XK_Forward;
}

// Xlib's own way out of a broken connection is exit() on whichever thread noticed, running
// destructors while the toolkit's thread still uses its own dead connection.
void OnDisplayLost(Display* /*display*/, void* /*data*/) {
    FatalExitOnce("velquor: the X server is gone");
}

std::string DisplayLabel(const std::string& displayName) {
    return std::string("\"") + XDisplayName(displayName.empty() ? nullptr : displayName.c_str()) +
           "\"";
}

}  // namespace

std::unique_ptr<XTestInput> XTestInput::Open(const std::string& displayName, std::string& whyNot) {
    const char* name = displayName.empty() ? nullptr : displayName.c_str();
    if (name == nullptr && std::getenv("DISPLAY") == nullptr) {
        whyNot =
            "cannot open X display: DISPLAY is not set; Velquor needs an X11 session for input";
        return nullptr;
    }
    Display* display = XOpenDisplay(name);
    if (display == nullptr) {
        whyNot = "cannot open X display " + DisplayLabel(displayName) +
                 ": Velquor needs an X11 session for input";
        return nullptr;
    }
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        XCloseDisplay(display);
        whyNot = "X display " + DisplayLabel(displayName) +
                 " has no XTEST extension: Velquor needs it to inject input";
        return nullptr;
    }
    // While another client grabs the server (a window manager moving a window, say), our
    // requests still run, so the input thread does not hang in a round trip until it ends.
    XTestGrabControl(display, True);
    XSetIOErrorExitHandler(display, &OnDisplayLost, nullptr);

    std::unique_ptr<XTestInput> input(new XTestInput(display));
    int randrMajor = 0;
    int randrMinor = 0;
    input->hasRandr13_ = XRRQueryExtension(display, &eventBase, &errorBase) &&
                         XRRQueryVersion(display, &randrMajor, &randrMinor) &&
                         (randrMajor > 1 || (randrMajor == 1 && randrMinor >= 3));
    return input;
}

XTestInput::XTestInput(Display* display) : display_(display) {}

XTestInput::~XTestInput() {
    std::lock_guard lock(mutex_);
    // Nothing would ever release what we hold down once our connection is gone.
    for (unsigned& keycode : downKeycodes_) {
        if (keycode != 0) {
            XTestFakeKeyEvent(display_, keycode, False, CurrentTime);
            keycode = 0;
        }
    }
    const unsigned buttons[] = {kLeftButton, kRightButton};
    for (std::size_t i = 0; i < buttonsDown_.size(); ++i) {
        if (buttonsDown_[i]) {
            XTestFakeButtonEvent(display_, buttons[i], False, CurrentTime);
        }
    }
    for (const unsigned keycode : boundKeycodes_) {
        KeySym noSymbol = NoSymbol;
        XChangeKeyboardMapping(display_, static_cast<int>(keycode), 1, &noSymbol, 1);
    }
    XSync(display_, False);
    XCloseDisplay(display_);
}

CursorPoint XTestInput::GetCursorPos() {
    std::lock_guard lock(mutex_);
    Window root = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int windowX = 0;
    int windowY = 0;
    unsigned mask = 0;
    // On a server with several screens the pointer may be on another root; its coordinates
    // there are still the ones to report.
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rootX, &rootY, &windowX,
                  &windowY, &mask);
    return {rootX, rootY};
}

void XTestInput::SetCursorPos(std::int32_t x, std::int32_t y) {
    std::lock_guard lock(mutex_);
    XTestFakeMotionEvent(display_, -1, ToProtocolCoordinate(x), ToProtocolCoordinate(y),
                         CurrentTime);
}

void XTestInput::MoveRelative(std::int32_t dx, std::int32_t dy) {
    std::lock_guard lock(mutex_);
    // The server adds the offset to wherever the pointer is when it handles the request, so
    // moves from other connections (or other clients) in between are never lost.
    XTestFakeRelativeMotionEvent(display_, ToProtocolCoordinate(dx), ToProtocolCoordinate(dy),
                                 CurrentTime);
}

void XTestInput::Button(MouseButton button, bool down) {
    std::lock_guard lock(mutex_);
    const std::size_t index = button == MouseButton::Left ? 0 : 1;
    XTestFakeButtonEvent(display_, index == 0 ? kLeftButton : kRightButton, down ? True : False,
                         CurrentTime);
    buttonsDown_[index] = down;
}

void XTestInput::Wheel(std::int32_t delta) {
    std::lock_guard lock(mutex_);
    const std::int32_t notches = wheel_.Add(delta);
    if (notches == 0) {
        return;
    }
    const unsigned button = notches > 0 ? kWheelAwayButton : kWheelTowardButton;
    const std::int64_t count = std::abs(static_cast<std::int64_t>(notches));
    for (std::int64_t i = 0; i < count; ++i) {
        XTestFakeButtonEvent(display_, button, True, CurrentTime);
        XTestFakeButtonEvent(display_, button, False, CurrentTime);
    }
}

void XTestInput::Key(BrowserKey key, bool down) {
    std::lock_guard lock(mutex_);
    unsigned& pressed = downKeycodes_[KeyIndex(key)];
    // A release goes to the keycode that was pressed, even if the keymap changed in between;
    // otherwise the pressed one would stay down.
    const unsigned keycode = !down && pressed != 0 ? pressed : KeycodeForKeysym(KeysymFor(key));
    if (keycode == 0) {
        return;
    }
    XTestFakeKeyEvent(display_, keycode, down ? True : False, CurrentTime);
    pressed = down ? keycode : 0;
}

ScreenSize XTestInput::PrimaryScreenSize() {
    std::lock_guard lock(mutex_);
    ScreenSize size;
    if (hasRandr13_ && PrimaryOutputSize(size)) {
        return size;
    }
    return RootWindowSize();
}

void XTestInput::Flush() {
    std::lock_guard lock(mutex_);
    // No round trip: once the requests are on their way the server handles them in order, and
    // waiting for it per request would cap the rate at one round trip each.
    XFlush(display_);
    // We select no events, but the server sends keymap changes to every client; read off what
    // has come, without waiting, so that they do not pile up for as long as the program runs.
    // They are rare: looking now and then spares most flushes a read.
    if (++flushes_ % 64 != 0) {
        return;
    }
    while (XEventsQueued(display_, QueuedAfterReading) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
    }
}

unsigned XTestInput::KeycodeForKeysym(unsigned long keysym) {
    // The keymap is read from the server each time instead of through Xlib's cache, which is
    // only brought up to date by processing events, so a layout switch is seen at once.
    int minKeycode = 0;
    int maxKeycode = 0;
    XDisplayKeycodes(display_, &minKeycode, &maxKeycode);
    const int keycodeCount = maxKeycode - minKeycode + 1;
    int perKeycode = 0;
    KeySym* map =
        XGetKeyboardMapping(display_, static_cast<KeyCode>(minKeycode), keycodeCount, &perKeycode);
    if (map == nullptr || perKeycode <= 0) {
        if (map != nullptr) {
            XFree(map);
        }
        return 0;
    }
    auto symAt = [&](int index, int column) {
        return map[static_cast<std::size_t>(index) * static_cast<std::size_t>(perKeycode) +
                   static_cast<std::size_t>(column)];
    };
    int found = -1;
    int spare = -1;
    // Prefer the unshifted column, so the key means the same whatever modifiers are held.
    for (int column = 0; column < perKeycode && found < 0; ++column) {
        for (int index = 0; index < keycodeCount; ++index) {
            if (symAt(index, column) == keysym) {
                found = index;
                break;
            }
        }
    }
    if (found < 0) {
        // Spares are taken from the top, where keymaps seldom assign anything.
        for (int index = keycodeCount - 1; index >= 0 && spare < 0; --index) {
            bool empty = true;
            for (int column = 0; column < perKeycode; ++column) {
                empty = empty && symAt(index, column) == NoSymbol;
            }
            if (empty) {
                spare = index;
            }
        }
    }
    XFree(map);

    if (found >= 0) {
        return static_cast<unsigned>(minKeycode + found);
    }
    if (spare < 0) {
        if (!reportedNoSpareKeycode_) {
            reportedNoSpareKeycode_ = true;
            std::cerr << "velquor: the X keymap has no browser Back/Forward key and no free "
                         "keycode to bind one to; those keys are ignored\n";
        }
        return 0;
    }
    // Bound for the rest of our connection's life rather than only around one key press: a
    // client that handles the press after we unbound it would see a key without a symbol.
    const unsigned keycode = static_cast<unsigned>(minKeycode + spare);
    KeySym bound = keysym;
    XChangeKeyboardMapping(display_, static_cast<int>(keycode), 1, &bound, 1);
    boundKeycodes_.push_back(keycode);
    return keycode;
}

bool XTestInput::PrimaryOutputSize(ScreenSize& size) {
    const Window root = DefaultRootWindow(display_);
    const RROutput primary = XRRGetOutputPrimary(display_, root);
    if (primary == 0) {
        return false;
    }
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display_, root);
    if (resources == nullptr) {
        return false;
    }
    bool found = false;
    // Asking about an output the server no longer has would raise an X error, and Xlib's
    // default handler ends the program; so only outputs of this very listing are queried.
    const bool listed = std::find(resources->outputs, resources->outputs + resources->noutput,
                                  primary) != resources->outputs + resources->noutput;
    XRROutputInfo* output = listed ? XRRGetOutputInfo(display_, resources, primary) : nullptr;
    if (output != nullptr && output->crtc != 0) {
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(display_, resources, output->crtc);
        if (crtc != nullptr && crtc->width > 0 && crtc->height > 0) {
            size.width = static_cast<std::int32_t>(crtc->width);
            size.height = static_cast<std::int32_t>(crtc->height);
            found = true;
        }
        if (crtc != nullptr) {
            XRRFreeCrtcInfo(crtc);
        }
    }
    if (output != nullptr) {
        XRRFreeOutputInfo(output);
    }
    XRRFreeScreenResources(resources);
    return found;
}

ScreenSize XTestInput::RootWindowSize() {
    // Asked of the server rather than taken from the connection's setup data, which keeps the
    // size the screen had when we connected.
    Window root = 0;
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned border = 0;
    unsigned depth = 0;
    XGetGeometry(display_, DefaultRootWindow(display_), &root, &x, &y, &width, &height, &border,
                 &depth);
    return {static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
}

}  // namespace velquor
