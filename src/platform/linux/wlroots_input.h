#pragma once

#include <memory>
#include <string>

#include "platform/input_release.h"
#include "platform/linux/tracked_wayland_input.h"

namespace velquor {

class WlrootsEvents;

// Input on a wlroots compositor (sway, Hyprland, river, labwc, Wayfire), whose portal offers no
// remote desktop, through its virtual pointer and keyboard: no permission to ask, so it is
// ready once connected, and stays so until the compositor goes, which ends the program.
class WlrootsInput final : public TrackedWaylandInput, public IInputRelease {
public:
    // Null with the reason when the compositor cannot be reached or lacks a protocol.
    static std::unique_ptr<WlrootsInput> Connect(std::string& whyNot);
    ~WlrootsInput() override;

    // The log's line for the path the input takes.
    std::string InputPath() const { return Path(); }
    void ReleaseAll() override;

private:
    explicit WlrootsInput(std::shared_ptr<WlrootsEvents> events);
    std::shared_ptr<WlrootsEvents> events_;
};

}  // namespace velquor
