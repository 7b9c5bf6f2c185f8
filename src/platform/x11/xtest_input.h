#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/input.h"
#include "platform/input_release.h"
#include "platform/x11/held_input_record.h"

// Xlib's Display, declared here so that including this header does not bring in Xlib's macros
// (None, Bool, Status, ...), which clash with other libraries' names.
struct _XDisplay;

namespace velquor {

class XScreen;
class XTestKeyboard;
class XTestPointer;

// Input injected through the XTEST extension of an X server. The events enter the server's
// input stream as a physical device's would, so every X client sees them. The pointer, the
// keyboard and the screen's size each have a class of their own; this one owns the connection
// they share, serialises the calls on it and keeps the record of what they hold.
class XTestInput final : public IInput, public IInputRelease, private IHeldInputJournal {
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
    void Key(NamedKey key, bool down) override;
    std::size_t TypeText(std::u32string_view text) override;
    ScreenSize PrimaryScreenSize() override;
    void Flush() override;
    void ReleaseAll() override;

    // One line about what Open put right after a killed run; empty when it found nothing.
    const std::string& CleanUpNote() const { return cleanUpNote_; }

private:
    explicit XTestInput(_XDisplay* display);

    // Called with mutex_ held by the pointer, the keyboard and its binder.
    void BeforeHolding() override;
    void AfterReleasing() override;

    // All helpers below expect mutex_ to be held.
    void ReleaseLocked();
    // What is held and bound now, written to the record when it differs from what is there.
    void SaveRecord();
    void CleanUpAfterKilledRun();

    // One Xlib connection for every caller: Xlib's requests on one Display must not
    // interleave, and the wheel remainder must be carried in call order.
    std::mutex mutex_;
    _XDisplay* display_;
    std::unique_ptr<XTestPointer> pointer_;
    std::unique_ptr<XTestKeyboard> keyboard_;
    std::unique_ptr<XScreen> screen_;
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
