#include "platform/linux/wlroots_input.h"

namespace velquor {

std::unique_ptr<WlrootsInput> WlrootsInput::Connect(std::string& whyNot) {
    std::unique_ptr<WlrootsInput> input(new WlrootsInput);
    if (!input->AttachVirtualInput("no remote desktop portal", whyNot)) {
        return nullptr;
    }
    return input;
}

// Never detached: without the compositor the program ends.
WlrootsInput::WlrootsInput() : TrackedWaylandInput("the Wayland compositor is gone") {}

}  // namespace velquor
