#include "platform/x11/xtest_input.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <optional>
#include <utility>

#include "common/fatal_exit.h"
#include "common/program_message.h"
#include "platform/linux/single_instance_paths.h"
#include "platform/x11/server_keymap.h"
#include "platform/x11/x_screen.h"
#include "platform/x11/xtest_keyboard.h"
#include "platform/x11/xtest_pointer.h"

namespace velquor {

namespace {

// Xlib's own way out of a broken connection is exit() on whichever thread noticed, running
// destructors while the toolkit's thread still uses its own dead connection.
void OnDisplayLost(Display* /*display*/, void* /*data*/) {
    FatalExitOnce(ProgramMessage("the X server is gone"));
}

std::string DisplayLabel(const std::string& displayName) {
    return std::string("\"") + XDisplayName(displayName.empty() ? nullptr : displayName.c_str()) +
           "\"";
}

}  // namespace

std::unique_ptr<XTestInput> XTestInput::Open(const std::string& displayName, std::string& whyNot,
                                             const std::string& recordFolder) {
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
    if (!recordFolder.empty()) {
        // One record per X server: runs on two displays must not take each other's keycodes.
        input->record_ = std::make_unique<HeldInputFile>(
            recordFolder + "/" +
            InstanceFileName(std::string("x11 ") + XDisplayString(display), ".held", 100));
        std::lock_guard lock(input->mutex_);
        input->CleanUpAfterKilledRun();
    }
    return input;
}

XTestInput::XTestInput(Display* display)
    : display_(display),
      pointer_(std::make_unique<XTestPointer>(display, static_cast<IHeldInputJournal&>(*this))),
      keyboard_(std::make_unique<XTestKeyboard>(display, static_cast<IHeldInputJournal&>(*this))),
      screen_(std::make_unique<XScreen>(display)) {}

XTestInput::~XTestInput() {
    std::lock_guard lock(mutex_);
    // Nothing would ever release what we hold down once our connection is gone.
    if (!released_) {
        ReleaseLocked();
    }
    XCloseDisplay(display_);
}

void XTestInput::ReleaseAll() {
    std::lock_guard lock(mutex_);
    if (!released_) {
        ReleaseLocked();
    }
}

void XTestInput::ReleaseLocked() {
    released_ = true;
    keyboard_->ReleaseKeys();
    pointer_->ReleaseButtons();
    keyboard_->Unbind();
    XSync(display_, False);
    if (record_) {
        record_->Remove();
    }
}

void XTestInput::BeforeHolding() {
    SaveRecord();
}

void XTestInput::AfterReleasing() {
    recordBehind_ = true;
}

void XTestInput::SaveRecord() {
    if (!record_) {
        return;
    }
    HeldInput held;
    held.bound = keyboard_->Bound();
    held.buttons = pointer_->HeldButtons();
    held.keycodes = keyboard_->HeldKeycodes();
    recordBehind_ = false;
    if (held == recorded_) {
        return;
    }
    if (record_->Write(held)) {
        recorded_ = std::move(held);
    }
}

void XTestInput::CleanUpAfterKilledRun() {
    const std::optional<HeldInput> left = record_->Read();
    if (left && !left->Empty()) {
        // Only what is still as that run left it: a keycode that carries another keysym now,
        // or a button the user has let go of since, is no longer its doing.
        ServerKeymap keymap(display_);
        std::size_t restored = 0;
        for (const HeldInput::BoundKeycode& bound : left->bound) {
            if (keymap.Carries(bound.keycode, bound.keysym)) {
                keymap.Set(bound.keycode, bound.before);
                ++restored;
            }
        }
        keymap.SendChanges();

        const unsigned down = QueryPointer(display_).buttons;
        std::string buttons;
        for (const unsigned button : left->buttons) {
            if (button <= 5 && (down & (Button1Mask << (button - 1))) != 0) {
                XTestFakeButtonEvent(display_, button, False, CurrentTime);
                // Appended piece by piece: GCC 12 misreports " " + std::string at -O2
                // (-Wrestrict).
                buttons += ' ';
                buttons += std::to_string(button);
            }
        }
        char keys[32] = {};
        XQueryKeymap(display_, keys);
        std::size_t released = 0;
        for (const unsigned keycode : left->keycodes) {
            if (keycode < 256 && (keys[keycode / 8] & (1 << (keycode % 8))) != 0) {
                XTestFakeKeyEvent(display_, keycode, False, CurrentTime);
                ++released;
            }
        }
        XSync(display_, False);
        cleanUpNote_ = "the last run on this display ended without cleaning up; restored " +
                       std::to_string(restored) + " of the " + std::to_string(left->bound.size()) +
                       " keycodes it had bound, released " +
                       (buttons.empty() ? std::string("no button") : "buttons" + buttons) +
                       " and " + std::to_string(released) + " keys";
    }
    record_->Remove();
}

CursorPoint XTestInput::GetCursorPos() {
    std::lock_guard lock(mutex_);
    return released_ ? CursorPoint{} : pointer_->Position();
}

void XTestInput::SetCursorPos(std::int32_t x, std::int32_t y) {
    std::lock_guard lock(mutex_);
    if (!released_) {
        pointer_->MoveTo(x, y);
    }
}

void XTestInput::MoveRelative(std::int32_t dx, std::int32_t dy) {
    std::lock_guard lock(mutex_);
    if (!released_) {
        pointer_->MoveBy(dx, dy);
    }
}

void XTestInput::Button(MouseButton button, bool down) {
    std::lock_guard lock(mutex_);
    if (!released_) {
        pointer_->Button(button, down);
    }
}

void XTestInput::Wheel(std::int32_t delta) {
    std::lock_guard lock(mutex_);
    if (!released_) {
        pointer_->Wheel(delta);
    }
}

void XTestInput::HorizontalWheel(std::int32_t delta) {
    std::lock_guard lock(mutex_);
    if (!released_) {
        pointer_->HorizontalWheel(delta);
    }
}

void XTestInput::Key(NamedKey key, bool down) {
    std::lock_guard lock(mutex_);
    if (!released_) {
        keyboard_->Key(key, down);
    }
}

std::size_t XTestInput::TypeText(std::u32string_view text) {
    std::lock_guard lock(mutex_);
    return released_ ? text.size() : keyboard_->TypeText(text);
}

ScreenSize XTestInput::PrimaryScreenSize() {
    std::lock_guard lock(mutex_);
    return released_ ? ScreenSize{} : screen_->PrimarySize();
}

void XTestInput::Flush() {
    std::lock_guard lock(mutex_);
    if (released_) {
        return;
    }
    // No round trip: once the requests are on their way the server handles them in order, and
    // waiting for it per request would cap the rate at one round trip each.
    XFlush(display_);
    if (recordBehind_) {
        SaveRecord();
    }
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

}  // namespace velquor
