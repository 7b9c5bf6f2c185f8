#include "platform/linux/wlroots_input.h"

#include <utility>

#include "platform/linux/wayland_screen.h"
#include "platform/linux/wlroots_events.h"

namespace velquor {

std::unique_ptr<WlrootsInput> WlrootsInput::Connect(std::string& whyNot) {
    const auto screens = ReadWaylandScreens();
    std::shared_ptr<WlrootsEvents> events = WlrootsEvents::Connect(screens, whyNot);
    if (!events) {
        return nullptr;
    }
    std::unique_ptr<WlrootsInput> input(new WlrootsInput(events));
    input->Attach(events, events->PathLine("no remote desktop portal"), screens);
    return input;
}

// Never detached: without the compositor the program ends.
WlrootsInput::WlrootsInput(std::shared_ptr<WlrootsEvents> events)
    : TrackedWaylandInput("the Wayland compositor is gone"), events_(std::move(events)) {}

WlrootsInput::~WlrootsInput() {
    Detach().reset();
}

void WlrootsInput::ReleaseAll() {
    events_->ReleaseAll();
}

}  // namespace velquor
