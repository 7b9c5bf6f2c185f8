#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velquor {

// What injected input leaves in the X server beyond a request: keycodes bound to characters
// the layout lacks, and buttons and keys held down. Kept in a file while it lasts, so that a
// start after a killed run (SIGKILL, a crash) can put it right: no destructor runs then, and
// the X server keeps it for as long as any other client stays connected.
struct HeldInput {
    struct BoundKeycode {
        unsigned keycode = 0;
        unsigned long keysym = 0;
        // The keysyms the keycode held before we first bound it (none for a spare one).
        std::vector<unsigned long> before;
        bool operator==(const BoundKeycode&) const = default;
    };
    std::vector<BoundKeycode> bound;
    std::vector<unsigned> buttons;
    std::vector<unsigned> keycodes;

    bool Empty() const { return bound.empty() && buttons.empty() && keycodes.empty(); }
    bool operator==(const HeldInput&) const = default;
};

// Told of every change to what HeldInput records, by the part of the backend that makes it: a
// press or a binding before it can reach the server, a release once it is on its way. A kill in
// between must leave nothing held or bound that the record lacks.
class IHeldInputJournal {
public:
    virtual ~IHeldInputJournal() = default;
    virtual void BeforeHolding() = 0;
    virtual void AfterReleasing() = 0;
};

// Lines of text ending in "end": the file is rewritten in place, and a shorter record over a
// longer one leaves the longer one's tail behind until the truncation, which a kill may
// prevent.
std::string FormatHeldInput(const HeldInput& held);
// Null when the text is no complete record; values out of X's ranges are dropped.
std::optional<HeldInput> ParseHeldInput(std::string_view text);

// The record's file. Written on every change (a press, a release, a binding), so it stays open
// and is rewritten in place: one write and at most one truncation, no new file each time and
// no fsync (a killed process's writes stay in the page cache; only a lost machine loses them,
// and with it the X server).
class HeldInputFile {
public:
    explicit HeldInputFile(std::string path);
    ~HeldInputFile();
    HeldInputFile(const HeldInputFile&) = delete;
    HeldInputFile& operator=(const HeldInputFile&) = delete;

    const std::string& Path() const { return path_; }
    // The record a run left, null when there is none (or none that is complete).
    std::optional<HeldInput> Read() const;
    // False when the file cannot be written: the record then only lacks this change.
    bool Write(const HeldInput& held);
    void Remove();

private:
    std::string path_;
    int fd_ = -1;
    std::size_t written_ = 0;
};

}  // namespace velquor
