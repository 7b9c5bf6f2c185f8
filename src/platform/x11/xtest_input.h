#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/rate_budget.h"
#include "common/wheel.h"
#include "platform/input.h"
#include "platform/input_release.h"
#include "platform/x11/held_input_record.h"

// Xlib's Display, declared here so that including this header does not bring in Xlib's macros
// (None, Bool, Status, ...), which clash with other libraries' names.
struct _XDisplay;

namespace velquor {

// Input injected through the XTEST extension of an X server. The events enter the server's
// input stream as a physical device's would, so every X client sees them.
class XTestInput final : public IInput, public IInputRelease {
public:
    // Connects to the named display ($DISPLAY when empty). Null when there is no such display or
    // it lacks XTEST, with a one-line reason in whyNot. With a record folder (the instance's
    // private one), what it holds and binds is recorded there, per display, while it lasts,
    // and a record left by a run that was killed is put right first.
    static std::unique_ptr<XTestInput> Open(const std::string& displayName, std::string& whyNot,
                                            const std::string& recordFolder = {});

    ~XTestInput() override;
    XTestInput(const XTestInput&) = delete;
    XTestInput& operator=(const XTestInput&) = delete;

    CursorPoint GetCursorPos() override;
    void SetCursorPos(std::int32_t x, std::int32_t y) override;
    void MoveRelative(std::int32_t dx, std::int32_t dy) override;
    void Button(MouseButton button, bool down) override;
    void Wheel(std::int32_t delta) override;
    void HorizontalWheel(std::int32_t delta) override;
    void Key(BrowserKey key, bool down) override;
    void PressKey(NamedKey key, bool down) override;
    std::size_t TypeText(std::u32string_view text) override;
    ScreenSize PrimaryScreenSize() override;
    void Flush() override;
    void ReleaseAll() override;

    // One line about what Open put right after a killed run; empty when it found nothing.
    const std::string& CleanUpNote() const { return cleanUpNote_; }

private:
    explicit XTestInput(_XDisplay* display);

    // A keycode that gives a keysym, and whether Shift must be held for it.
    struct KeyPlace {
        unsigned keycode = 0;
        bool shifted = false;
    };
    class Keymap;

    // All helpers below expect mutex_ to be held.
    unsigned KeycodeForKeysym(unsigned long keysym);
    // Where the keymap has the keysym unshifted or shifted; else a spare keycode given to it in
    // `keymap`, reusing the least recently used one of ours when no keycode is free, which
    // SendBindings then sends. keycode 0: none.
    KeyPlace PlaceForKeysym(Keymap& keymap, unsigned long keysym);
    // Records the bindings that PlaceForKeysym made in `keymap`, then sends them as one
    // keyboard-map change: every change reaches every X client, and toolkits re-read the whole
    // map for each, so a change per character made a typing burst a load on the whole desktop.
    void SendBindings(Keymap& keymap);
    void ReleaseLocked();
    // What is held and bound now, written to the record when it differs from what is there.
    void SaveRecord();
    void CleanUpAfterKilledRun();
    bool PrimaryOutputSize(ScreenSize& size);
    ScreenSize RootWindowSize();

    // One Xlib connection for every caller: Xlib's requests on one Display must not
    // interleave, and the wheel remainder must be carried in call order.
    std::mutex mutex_;
    _XDisplay* display_;
    bool hasRandr13_ = false;
    WheelAccumulator wheel_;
    // What we hold down, released on close: Back and Forward keycodes (0: up), the buttons.
    std::array<unsigned, 2> downKeycodes_{};
    std::array<bool, 3> buttonsDown_{};
    WheelAccumulator horizontalWheel_;
    // The keycode each named key was pressed with (0: up).
    std::array<unsigned, static_cast<std::size_t>(NamedKey::Super) + 1> namedDown_{};
    // Keycodes this object bound to a keysym that the keymap lacked, least recently used
    // first, with the call that last used each; unbound again on close.
    struct Binding {
        unsigned keycode = 0;
        unsigned long keysym = 0;
        // What the keycode held before we first bound it, put back on close.
        std::vector<unsigned long> before;
        std::uint64_t lastCall = 0;
    };
    std::vector<Binding> bindings_;
    // Counts the calls that press keys. A keycode used in the current call is never given
    // another keysym within it: a client that reads the keymap after the change would take
    // the earlier press for the new symbol.
    std::uint64_t call_ = 0;
    // Keyboard-map changes, at most one a call, are paced: each reaches every X client, which
    // re-reads the whole map, and phones typing more distinct missing characters than there
    // are free keycodes make a change nearly every call. Unpaced, a few clients typing made
    // Qt's thread (ours and every other program's) fall seconds behind on those notices. Ten
    // a second is more than a person typing a language the layout lacks needs.
    RateBudget keymapChanges_{10, 20};
    std::uint64_t budgetCall_ = 0;
    bool reportedPacing_ = false;
    bool reportedNoSpareKeycode_ = false;
    unsigned flushes_ = 0;
    // Set by ReleaseAll: from then on input calls do nothing.
    bool released_ = false;
    std::unique_ptr<HeldInputFile> record_;
    HeldInput recorded_;
    // A release is taken off the record once it has gone to the server (at Flush): a kill
    // before that would leave the key down and unrecorded.
    bool recordBehind_ = false;
    std::string cleanUpNote_;
};

}  // namespace velquor
