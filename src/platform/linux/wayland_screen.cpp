/*
 * Asks the Wayland compositor for its outputs and merges their rectangles into one desktop, with
 * the first usable output as the primary. The registry listener binds the outputs and the
 * xdg_output manager during the first round trip; the output listeners fill one Output each as
 * their events are dispatched. Only after the second round trip does Logical() turn those values
 * into rectangles. The connection and its proxies live for a single call of ReadWaylandScreens, so
 * nothing follows later changes of the screens.
 */
#include "platform/linux/wayland_screen.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "xdg-output-unstable-v1-client-protocol.h"

namespace velquor {
namespace {

// wl_output 2 adds the scale; nothing later is needed.
constexpr std::uint32_t kOutputVersion = 2;
// xdg_output 3 moves its "done" to wl_output's, which version 2 of that has; 2 is enough.
constexpr std::uint32_t kXdgOutputVersion = 2;

// What one wl_output reported. The listeners write to it through a raw pointer, so it must not
// move while the connection is open.
struct Output {
    wl_output* output = nullptr;
    zxdg_output_v1* xdg = nullptr;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;
    std::int32_t modeWidth = 0;
    std::int32_t modeHeight = 0;
    std::int32_t scale = 1;
    // From xdg_output, which says what the compositor lays out, fractional scales included.
    bool logicalKnown = false;
    ScreenRect logical;

    // Prefers the xdg_output rectangle, but only with a positive size. Otherwise it derives one
    // from the mode: a 3840x2160 mode at scale 2, turned by 90 degrees, gives 2160 / 2 = 1080 wide
    // and 3840 / 2 = 1920 high. Without a current mode the size is 0x0, which the caller skips.
    ScreenRect Logical() const {
        if (logicalKnown && logical.width > 0 && logical.height > 0) {
            return logical;
        }
        const bool turned = (transform & 1) != 0;  // 90 and 270, flipped or not
        // Keeps a scale of zero from dividing by zero and a negative one from flipping the size.
        const std::int32_t scaleBy = std::max(scale, 1);
        const std::int32_t width = (turned ? modeHeight : modeWidth) / scaleBy;
        const std::int32_t height = (turned ? modeWidth : modeHeight) / scaleBy;
        return {x, y, width, height};
    }
};

struct Globals {
    zxdg_output_manager_v1* manager = nullptr;
    // Held by pointer, because the listeners keep each Output's address while this vector may
    // still grow.
    std::vector<std::unique_ptr<Output>> outputs;
};

void OnGeometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t,
                std::int32_t, const char*, const char*, std::int32_t transform) {
    auto* output = static_cast<Output*>(data);
    output->x = x;
    output->y = y;
    output->transform = transform;
}

void OnMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
            std::int32_t) {
    // A compositor may list several modes for an output; the others must not overwrite the one in
    // use.
    if ((flags & WL_OUTPUT_MODE_CURRENT) != 0) {
        auto* output = static_cast<Output*>(data);
        output->modeWidth = width;
        output->modeHeight = height;
    }
}

// Does nothing, as the round trips already tell when the data is complete. It must exist all the
// same: libwayland aborts on an event whose listener entry is null.
void OnOutputDone(void*, wl_output*) {}

void OnScale(void* data, wl_output*, std::int32_t factor) {
    static_cast<Output*>(data)->scale = factor;
}

void OnOutputName(void*, wl_output*, const char*) {}
void OnOutputDescription(void*, wl_output*, const char*) {}

// Name and description come from version 4 on only, never at the version bound.
const wl_output_listener kOutputListener = {.geometry = OnGeometry,
                                            .mode = OnMode,
                                            .done = OnOutputDone,
                                            .scale = OnScale,
                                            .name = OnOutputName,
                                            .description = OnOutputDescription};

void OnLogicalPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
    auto* output = static_cast<Output*>(data);
    output->logical.x = x;
    output->logical.y = y;
    // Set by the position as well as by the size; Logical() checks the size itself, so a position
    // alone still leads to the fallback.
    output->logicalKnown = true;
}

void OnLogicalSize(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
    auto* output = static_cast<Output*>(data);
    output->logical.width = width;
    output->logical.height = height;
    output->logicalKnown = true;
}

void OnXdgDone(void*, zxdg_output_v1*) {}
void OnName(void*, zxdg_output_v1*, const char*) {}
void OnDescription(void*, zxdg_output_v1*, const char*) {}

const zxdg_output_v1_listener kXdgOutputListener = {.logical_position = OnLogicalPosition,
                                                    .logical_size = OnLogicalSize,
                                                    .done = OnXdgDone,
                                                    .name = OnName,
                                                    .description = OnDescription};

// Runs once for each global the registry announces. Binding above the announced version is a
// protocol error, hence the min with the version wanted here. Outputs are stored in the order of
// announcement, which later decides the primary one. The output's listener is added right after
// the bind, before any of its events can be dispatched.
void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version) {
    auto* globals = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_output_interface.name) == 0) {
        auto output = std::make_unique<Output>();
        output->output = static_cast<wl_output*>(wl_registry_bind(
            registry, name, &wl_output_interface, std::min(version, kOutputVersion)));
        wl_output_add_listener(output->output, &kOutputListener, output.get());
        globals->outputs.push_back(std::move(output));
    } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
        globals->manager = static_cast<zxdg_output_manager_v1*>(
            wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface,
                             std::min(version, kXdgOutputVersion)));
    }
}

void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistryListener = {.global = OnGlobal,
                                                .global_remove = OnGlobalRemove};

}  // namespace

std::optional<WaylandScreens> ReadWaylandScreens() {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        return std::nullopt;
    }
    // The registry listener writes here, so it has to outlive the connection, which is closed
    // before the return.
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &globals);
    // The first round trip lists the globals; the second brings what the outputs say.
    bool answered = wl_display_roundtrip(display) >= 0;
    // Not done in OnGlobal, since the manager may be announced after some of the outputs. Without
    // a manager, Logical() works from the mode and scale.
    if (answered && globals.manager != nullptr) {
        for (const auto& output : globals.outputs) {
            output->xdg = zxdg_output_manager_v1_get_xdg_output(globals.manager, output->output);
            zxdg_output_v1_add_listener(output->xdg, &kXdgOutputListener, output.get());
        }
    }
    answered = answered && wl_display_roundtrip(display) >= 0;

    std::optional<WaylandScreens> screens;
    for (const auto& output : globals.outputs) {
        const ScreenRect rect = output->Logical();
        // After a failed round trip every output is skipped, so the result is empty rather than
        // built from partial data.
        if (!answered || rect.width <= 0 || rect.height <= 0) {
            continue;
        }
        if (!screens) {
            screens = WaylandScreens{rect, rect};
            continue;
        }
        ScreenRect& all = screens->desktop;
        // The far edges are taken before x and y change, as they need the old origin with the old
        // size. For 1920x1080 at (0, 0) and 1280x1024 at (-1280, 0), right is 1920 and bottom
        // 1080; x becomes -1280, so the width is 1920 + 1280 = 3200 and the height 1080.
        const std::int32_t right = std::max(all.x + all.width, rect.x + rect.width);
        const std::int32_t bottom = std::max(all.y + all.height, rect.y + rect.height);
        all.x = std::min(all.x, rect.x);
        all.y = std::min(all.y, rect.y);
        all.width = right - all.x;
        all.height = bottom - all.y;
    }

    // Also runs after a failed round trip, as the proxies exist either way. They all go before the
    // display they belong to is disconnected.
    for (const auto& output : globals.outputs) {
        if (output->xdg != nullptr) {
            zxdg_output_v1_destroy(output->xdg);
        }
        wl_output_destroy(output->output);
    }
    if (globals.manager != nullptr) {
        zxdg_output_manager_v1_destroy(globals.manager);
    }
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return screens;
}

}  // namespace velquor
