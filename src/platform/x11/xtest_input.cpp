#include "platform/x11/xtest_input.h"

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>
#include <thread>
#include <utility>

#include "common/fatal_exit.h"
#include "common/program_message.h"
#include "platform/linux/single_instance_paths.h"

namespace velquor {

namespace {

constexpr unsigned kLeftButton = 1;
constexpr unsigned kMiddleButton = 2;
constexpr unsigned kRightButton = 3;
constexpr unsigned kWheelAwayButton = 4;
constexpr unsigned kWheelTowardButton = 5;
constexpr unsigned kWheelLeftButton = 6;
constexpr unsigned kWheelRightButton = 7;

std::size_t ButtonIndex(MouseButton button) {
    return button == MouseButton::Left ? 0 : button == MouseButton::Right ? 1 : 2;
}

constexpr std::array<unsigned, 3> kButtons{kLeftButton, kRightButton, kMiddleButton};

unsigned long KeysymFor(NamedKey key) {
    switch (key) {
        case NamedKey::Enter:
            return XK_Return;
        case NamedKey::Backspace:
            return XK_BackSpace;
        case NamedKey::Tab:
            return XK_Tab;
        case NamedKey::Escape:
            return XK_Escape;
        case NamedKey::Delete:
            return XK_Delete;
        case NamedKey::Insert:
            return XK_Insert;
        case NamedKey::Home:
            return XK_Home;
        case NamedKey::End:
            return XK_End;
        case NamedKey::PageUp:
            return XK_Page_Up;
        case NamedKey::PageDown:
            return XK_Page_Down;
        case NamedKey::Left:
            return XK_Left;
        case NamedKey::Right:
            return XK_Right;
        case NamedKey::Up:
            return XK_Up;
        case NamedKey::Down:
            return XK_Down;
        case NamedKey::Space:
            return XK_space;
        case NamedKey::Menu:
            return XK_Menu;
        case NamedKey::VolumeUp:
            return XF86XK_AudioRaiseVolume;
        case NamedKey::VolumeDown:
            return XF86XK_AudioLowerVolume;
        case NamedKey::Mute:
            return XF86XK_AudioMute;
        case NamedKey::PlayPause:
            return XF86XK_AudioPlay;
        case NamedKey::Next:
            return XF86XK_AudioNext;
        case NamedKey::Prev:
            return XF86XK_AudioPrev;
        case NamedKey::Ctrl:
            return XK_Control_L;
        case NamedKey::Shift:
            return XK_Shift_L;
        case NamedKey::Alt:
            return XK_Alt_L;
        case NamedKey::Super:
            return XK_Super_L;
        default:
            // F1 to F12 follow each other in both orders.
            return XK_F1 + static_cast<unsigned long>(static_cast<int>(key) -
                                                      static_cast<int>(NamedKey::F1));
    }
}

// The keysym of a character: Latin-1's own where it has one, else the Unicode keysym, which
// clients turn back into the character.
unsigned long KeysymOfCharacter(char32_t c) {
    if (c == U'\n') {
        return XK_Return;
    }
    if (c == U'\t') {
        return XK_Tab;
    }
    if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) {
        return c;
    }
    return 0x01000000UL | c;
}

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
    FatalExitOnce(ProgramMessage("the X server is gone"));
}

std::string DisplayLabel(const std::string& displayName) {
    return std::string("\"") + XDisplayName(displayName.empty() ? nullptr : displayName.c_str()) +
           "\"";
}

struct PointerState {
    int x = 0;
    int y = 0;
    unsigned buttons = 0;  // Button1Mask and up
};

// On a server with several screens the pointer may be on another root; its coordinates there
// are still the ones to report.
PointerState QueryPointer(Display* display) {
    Window root = 0;
    Window child = 0;
    int windowX = 0;
    int windowY = 0;
    PointerState state;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &state.x, &state.y,
                  &windowX, &windowY, &state.buttons);
    return state;
}

}  // namespace

// The server's keymap, read once for a run of keys and kept up to date with our own bindings.
// Read from the server rather than through Xlib's cache, which only processing events would
// bring up to date, so that a layout switch is seen at once. Looked up in the core protocol's
// view (one round trip with a small reply); changed in XKB's own terms, read only when a
// change is due: the core view of a key is lossy (a function key's Ctrl+Alt level, its type),
// so writing keys back through it would change the keys it only meant to keep.
class XTestInput::Keymap {
public:
    explicit Keymap(Display* display) : display_(display) {
        XDisplayKeycodes(display, &min_, &max_);
        core_ = XGetKeyboardMapping(display, static_cast<KeyCode>(min_), max_ - min_ + 1, &per_);
    }
    ~Keymap() {
        if (core_ != nullptr) {
            XFree(core_);
        }
        if (xkb_ != nullptr) {
            XkbFreeKeyboard(xkb_, 0, True);
        }
    }
    Keymap(const Keymap&) = delete;
    Keymap& operator=(const Keymap&) = delete;

    bool Valid() const { return core_ != nullptr && per_ > 0; }
    bool Has(unsigned keycode) const {
        return Valid() && static_cast<int>(keycode) >= min_ && static_cast<int>(keycode) <= max_;
    }
    // The keycode holding `keysym` in `column` (1: with Shift), 0 when none does.
    unsigned Find(KeySym keysym, int column) const {
        for (int code = min_; code <= max_; ++code) {
            if (At(code, column) == keysym) {
                return static_cast<unsigned>(code);
            }
        }
        return 0;
    }
    // Whether the keycode gives the keysym, unshifted or shifted.
    bool Carries(unsigned keycode, KeySym keysym) const {
        const int code = static_cast<int>(keycode);
        return Has(keycode) && (At(code, 0) == keysym || At(code, 1) == keysym);
    }
    // The highest keycode with no keysym at all (keymaps seldom assign anything up there).
    unsigned FreeKeycode() const {
        for (int code = max_; code >= min_; --code) {
            if (Row(static_cast<unsigned>(code)).empty()) {
                return static_cast<unsigned>(code);
            }
        }
        return 0;
    }
    // The keycode's keysyms without the trailing NoSymbols.
    std::vector<unsigned long> Row(unsigned keycode) const {
        std::vector<unsigned long> row;
        for (int column = 0; Has(keycode) && column < per_; ++column) {
            row.push_back(At(static_cast<int>(keycode), column));
        }
        while (!row.empty() && row.back() == NoSymbol) {
            row.pop_back();
        }
        return row;
    }
    // Gives the keycode these keysyms, one a level of one group (none: no group, as a spare
    // keycode has). Changes our copy only; SendChanges hands what changed to the server.
    bool Set(unsigned keycode, const std::vector<unsigned long>& keysyms) {
        if (!Has(keycode)) {
            return false;
        }
        if (xkb_ == nullptr) {
            xkb_ = XkbGetMap(display_, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
        }
        if (xkb_ == nullptr || xkb_->map == nullptr || keycode < xkb_->min_key_code ||
            keycode > xkb_->max_key_code) {
            return false;
        }
        // Two keysyms: the second with Shift, as a core keymap's second column.
        const std::size_t levels = std::min<std::size_t>(keysyms.size(), 2);
        int type = levels > 1 ? XkbTwoLevelIndex : XkbOneLevelIndex;
        XkbMapChangesRec unused{};
        if (XkbChangeTypesOfKey(xkb_, static_cast<int>(keycode), levels == 0 ? 0 : 1, XkbGroup1Mask,
                                &type, &unused) != Success) {
            return false;
        }
        const XkbSymMapRec& syms = xkb_->map->key_sym_map[keycode];
        for (std::size_t level = 0; level < levels; ++level) {
            xkb_->map->syms[syms.offset + level] = keysyms[level];
        }
        for (int column = 0; column < per_; ++column) {
            const auto index = static_cast<std::size_t>(column);
            Slot(static_cast<int>(keycode), column) = index < levels ? keysyms[index] : NoSymbol;
        }
        changedFirst_ = std::min(changedFirst_, keycode);
        changedLast_ = std::max(changedLast_, keycode);
        return true;
    }
    bool HasChanges() const { return changedFirst_ <= changedLast_; }
    // One request for every keycode changed since the last: the range from the first to the
    // last, the keycodes in between written as the server has them. False when none changed.
    bool SendChanges() {
        if (!HasChanges()) {
            return false;
        }
        XkbMapChangesRec changes{};
        changes.changed = XkbKeySymsMask;
        changes.first_key_sym = static_cast<KeyCode>(changedFirst_);
        changes.num_key_syms = static_cast<unsigned char>(changedLast_ - changedFirst_ + 1);
        XkbChangeMap(display_, xkb_, &changes);
        changedFirst_ = std::numeric_limits<unsigned>::max();
        changedLast_ = 0;
        return true;
    }

private:
    std::size_t Index(int code, int column) const {
        return static_cast<std::size_t>(code - min_) * static_cast<std::size_t>(per_) +
               static_cast<std::size_t>(column);
    }
    KeySym At(int code, int column) const {
        return column < per_ ? core_[Index(code, column)] : NoSymbol;
    }
    KeySym& Slot(int code, int column) { return core_[Index(code, column)]; }

    Display* display_;
    int min_ = 0;
    int max_ = 0;
    int per_ = 0;
    KeySym* core_ = nullptr;
    XkbDescPtr xkb_ = nullptr;
    unsigned changedFirst_ = std::numeric_limits<unsigned>::max();
    unsigned changedLast_ = 0;
};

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
    int randrMajor = 0;
    int randrMinor = 0;
    input->hasRandr13_ = XRRQueryExtension(display, &eventBase, &errorBase) &&
                         XRRQueryVersion(display, &randrMajor, &randrMinor) &&
                         (randrMajor > 1 || (randrMajor == 1 && randrMinor >= 3));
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

XTestInput::XTestInput(Display* display) : display_(display) {}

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
    for (unsigned& keycode : downKeycodes_) {
        if (keycode != 0) {
            XTestFakeKeyEvent(display_, keycode, False, CurrentTime);
            keycode = 0;
        }
    }
    for (unsigned& keycode : namedDown_) {
        if (keycode != 0) {
            XTestFakeKeyEvent(display_, keycode, False, CurrentTime);
            keycode = 0;
        }
    }
    for (std::size_t i = 0; i < buttonsDown_.size(); ++i) {
        if (buttonsDown_[i]) {
            XTestFakeButtonEvent(display_, kButtons[i], False, CurrentTime);
            buttonsDown_[i] = false;
        }
    }
    if (!bindings_.empty()) {
        Keymap keymap(display_);
        for (const Binding& binding : bindings_) {
            // A keycode that a layout switch gave to another key since is no longer ours.
            if (keymap.Carries(binding.keycode, binding.keysym)) {
                keymap.Set(binding.keycode, binding.before);
            }
        }
        keymap.SendChanges();
        bindings_.clear();
    }
    XSync(display_, False);
    if (record_) {
        record_->Remove();
    }
}

void XTestInput::SaveRecord() {
    if (!record_) {
        return;
    }
    HeldInput held;
    for (const Binding& binding : bindings_) {
        held.bound.push_back({binding.keycode, binding.keysym, binding.before});
    }
    for (std::size_t i = 0; i < buttonsDown_.size(); ++i) {
        if (buttonsDown_[i]) {
            held.buttons.push_back(kButtons[i]);
        }
    }
    for (const unsigned keycode : downKeycodes_) {
        if (keycode != 0) {
            held.keycodes.push_back(keycode);
        }
    }
    for (const unsigned keycode : namedDown_) {
        if (keycode != 0) {
            held.keycodes.push_back(keycode);
        }
    }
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
        Keymap keymap(display_);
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
    if (released_) {
        return {};
    }
    const PointerState pointer = QueryPointer(display_);
    return {pointer.x, pointer.y};
}

void XTestInput::SetCursorPos(std::int32_t x, std::int32_t y) {
    std::lock_guard lock(mutex_);
    if (released_) {
        return;
    }
    XTestFakeMotionEvent(display_, -1, ToProtocolCoordinate(x), ToProtocolCoordinate(y),
                         CurrentTime);
}

void XTestInput::MoveRelative(std::int32_t dx, std::int32_t dy) {
    std::lock_guard lock(mutex_);
    if (released_) {
        return;
    }
    // The server adds the offset to wherever the pointer is when it handles the request, so
    // moves from other connections (or other clients) in between are never lost.
    XTestFakeRelativeMotionEvent(display_, ToProtocolCoordinate(dx), ToProtocolCoordinate(dy),
                                 CurrentTime);
}

void XTestInput::Button(MouseButton button, bool down) {
    std::lock_guard lock(mutex_);
    if (released_) {
        return;
    }
    const std::size_t index = ButtonIndex(button);
    buttonsDown_[index] = down;
    if (down) {
        // Recorded before the press can reach the server.
        SaveRecord();
    } else {
        recordBehind_ = true;
    }
    XTestFakeButtonEvent(display_, kButtons[index], down ? True : False, CurrentTime);
}

void XTestInput::Wheel(std::int32_t delta) {
    std::lock_guard lock(mutex_);
    if (released_) {
        return;
    }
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

void XTestInput::HorizontalWheel(std::int32_t delta) {
    std::lock_guard lock(mutex_);
    if (released_) {
        return;
    }
    const std::int32_t notches = horizontalWheel_.Add(delta);
    const unsigned button = notches > 0 ? kWheelRightButton : kWheelLeftButton;
    const std::int64_t count = std::abs(static_cast<std::int64_t>(notches));
    for (std::int64_t i = 0; i < count; ++i) {
        XTestFakeButtonEvent(display_, button, True, CurrentTime);
        XTestFakeButtonEvent(display_, button, False, CurrentTime);
    }
}

void XTestInput::PressKey(NamedKey key, bool down) {
    std::lock_guard lock(mutex_);
    if (released_) {
        return;
    }
    unsigned& pressed = namedDown_[static_cast<std::size_t>(key)];
    const unsigned keycode = !down && pressed != 0 ? pressed : KeycodeForKeysym(KeysymFor(key));
    if (keycode == 0) {
        return;
    }
    pressed = down ? keycode : 0;
    if (down) {
        SaveRecord();
    } else {
        recordBehind_ = true;
    }
    XTestFakeKeyEvent(display_, keycode, down ? True : False, CurrentTime);
}

std::size_t XTestInput::TypeText(std::u32string_view text) {
    std::lock_guard lock(mutex_);
    if (released_) {
        return text.size();
    }
    ++call_;
    Keymap keymap(display_);
    // Every character's place first, so that those the layout lacks are bound together.
    std::vector<KeyPlace> places;
    places.reserve(text.size());
    unsigned shift = 0;
    for (const char32_t c : text) {
        const KeyPlace place = PlaceForKeysym(keymap, KeysymOfCharacter(c));
        if (place.shifted && shift == 0) {
            shift = PlaceForKeysym(keymap, XK_Shift_L).keycode;
        }
        places.push_back(place);
    }
    SendBindings(keymap);
    std::size_t skipped = 0;
    for (const KeyPlace& place : places) {
        if (place.keycode == 0 || (place.shifted && shift == 0)) {
            ++skipped;
            continue;
        }
        if (place.shifted) {
            XTestFakeKeyEvent(display_, shift, True, CurrentTime);
        }
        XTestFakeKeyEvent(display_, place.keycode, True, CurrentTime);
        XTestFakeKeyEvent(display_, place.keycode, False, CurrentTime);
        if (place.shifted) {
            XTestFakeKeyEvent(display_, shift, False, CurrentTime);
        }
    }
    return skipped;
}

void XTestInput::Key(BrowserKey key, bool down) {
    std::lock_guard lock(mutex_);
    if (released_) {
        return;
    }
    unsigned& pressed = downKeycodes_[KeyIndex(key)];
    // A release goes to the keycode that was pressed, even if the keymap changed in between;
    // otherwise the pressed one would stay down.
    const unsigned keycode = !down && pressed != 0 ? pressed : KeycodeForKeysym(KeysymFor(key));
    if (keycode == 0) {
        return;
    }
    pressed = down ? keycode : 0;
    if (down) {
        SaveRecord();
    } else {
        recordBehind_ = true;
    }
    XTestFakeKeyEvent(display_, keycode, down ? True : False, CurrentTime);
}

ScreenSize XTestInput::PrimaryScreenSize() {
    std::lock_guard lock(mutex_);
    if (released_) {
        return {};
    }
    ScreenSize size;
    if (hasRandr13_ && PrimaryOutputSize(size)) {
        return size;
    }
    return RootWindowSize();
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

unsigned XTestInput::KeycodeForKeysym(unsigned long keysym) {
    ++call_;
    Keymap keymap(display_);
    const KeyPlace place = PlaceForKeysym(keymap, keysym);
    SendBindings(keymap);
    // A named key pressed where only its shifted column has it is still that key to the
    // programs that look at keycodes, which is all such keys are for.
    return place.keycode;
}

void XTestInput::SendBindings(Keymap& keymap) {
    // Most calls bind nothing: they cost neither a record nor a request.
    if (!keymap.HasChanges()) {
        return;
    }
    // Recorded before the change can reach the server, so that a kill in between leaves
    // nothing unrecorded behind.
    SaveRecord();
    keymap.SendChanges();
}

XTestInput::KeyPlace XTestInput::PlaceForKeysym(Keymap& keymap, unsigned long keysym) {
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
    if (budgetCall_ != call_) {
        budgetCall_ = call_;
        // The call's one change waits its turn; while it waits (a tenth of a second at most)
        // no other input is injected either, which is what slows a flood of such calls down.
        for (auto wait = keymapChanges_.Take(RateBudget::Clock::now());
             wait != RateBudget::Clock::duration::zero();
             wait = keymapChanges_.Take(RateBudget::Clock::now())) {
            if (!reportedPacing_) {
                reportedPacing_ = true;
                TellUser(
                    "typing asks for keyboard-map changes faster than ten a second; they "
                    "are paced to that");
            }
            std::this_thread::sleep_for(wait);
        }
    }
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
            const bool held =
                std::find(downKeycodes_.begin(), downKeycodes_.end(), candidate) !=
                    downKeycodes_.end() ||
                std::find(namedDown_.begin(), namedDown_.end(), candidate) != namedDown_.end();
            if (!held) {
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
