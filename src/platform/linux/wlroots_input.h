#pragma once

#include <memory>
#include <string>

#include "platform/linux/tracked_wayland_input.h"

namespace velquor {

// Input on a wlroots compositor (sway, Hyprland, river, labwc, Wayfire), whose portal offers no
// remote desktop, through its virtual pointer and keyboard: no permission to ask, so it is
// ready once connected, and stays so until the compositor goes, which ends the program.
class WlrootsInput final : public TrackedWaylandInput {
public:
    // Null with the reason when the compositor cannot be reached or lacks a protocol.
    static std::unique_ptr<WlrootsInput> Connect(std::string& whyNot);

    // The log's line for the path the input takes.
    std::string InputPath() const { return Path(); }

private:
    WlrootsInput();
};

}  // namespace velquor
