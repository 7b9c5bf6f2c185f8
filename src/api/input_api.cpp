#include "api/input_api.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>

#include "api/typing.h"
#include "common/text.h"

namespace velquor {

std::string GetRequestParam(std::span<const std::string> params, std::string_view name,
                            std::string_view defaultValue) {
    for (auto it = params.rbegin(); it != params.rend(); ++it) {
        const std::string_view item = *it;
        const auto eq = item.find('=');
        // An item without "=" has an empty name, which no lookup asks for.
        if (eq != std::string_view::npos && item.substr(0, eq) == name) {
            return std::string(item.substr(eq + 1));
        }
    }
    return std::string(defaultValue);
}

std::int32_t GetRequestParamInt(std::span<const std::string> params, std::string_view name,
                                std::int32_t defaultValue) {
    return IntegerTextOr(GetRequestParam(params, name, std::to_string(defaultValue)), defaultValue);
}

namespace {

MouseButton ButtonOf(std::span<const std::string> params) {
    return EqualsIgnoreAsciiCase(GetRequestParam(params, "btn", "left"), "right")
               ? MouseButton::Right
               : MouseButton::Left;
}

constexpr std::array<std::string_view, 13> kOperations{
    "/move.api",   "/click.api",  "/doubleclick.api", "/down.api", "/up.api",
    "/wheel.api",  "/backfw.api", "/pos.api",         "/qr.api",   "/middle.api",
    "/hwheel.api", "/key.api",    "/text.api",
};

bool IsOperation(std::string_view document) {
    return std::any_of(kOperations.begin(), kOperations.end(), [document](std::string_view op) {
        return EqualsIgnoreAsciiCase(document, op);
    });
}

void Refuse(TIdHTTPResponseInfo& response, int status, std::string reason) {
    response.ResponseNo = status;
    if (!reason.empty()) {
        response.CustomHeaders.emplace_back("X-Velquor-Reason", std::move(reason));
    }
}

// A huge delta would queue millions of wheel events in the window system.
std::int32_t WheelDeltaOf(std::span<const std::string> params) {
    constexpr std::int32_t kMax = InputApi::kMaxWheelNotchesPerRequest * 120;
    return std::clamp(GetRequestParamInt(params, "delta", 120), -kMax, kMax);
}

std::string PositionJson(CursorPoint p, ScreenSize s) {
    return "{\"x\":" + std::to_string(p.x) + ",\"y\":" + std::to_string(p.y) +
           ",\"width\":" + std::to_string(s.width) + ",\"height\":" + std::to_string(s.height) +
           "}";
}

using InputWork = std::function<void(IInput&, TIdHTTPResponseInfo&)>;

// The answer waits until the queue has handed the events to the system or given up on them.
void Defer(IInputQueue& queue, TIdHTTPResponseInfo& response, bool alwaysRuns, InputWork work) {
    response.Deferred = [&queue, alwaysRuns, work = std::move(work)](
                            std::function<void(TIdHTTPResponseInfo)> complete) {
        // Filled on the input thread, and read only when that same thread answers.
        auto answer = std::make_shared<TIdHTTPResponseInfo>();
        InputJob job;
        job.alwaysRuns = alwaysRuns;
        job.run = [work, answer](IInput& input) { work(input, *answer); };
        job.done = [answer, complete = std::move(complete)](bool handedOver) {
            if (handedOver) {
                complete(std::move(*answer));
                return;
            }
            TIdHTTPResponseInfo refused;
            refused.ResponseNo = 503;
            complete(std::move(refused));
        };
        queue.Submit(std::move(job));
    };
}

}  // namespace

std::optional<InputApi::Refusal> InputApi::RefusalOf(const TIdHTTPRequestInfo& request) const {
    const std::string& doc = request.Document;
    if (!IsOperation(doc)) {
        return std::nullopt;
    }
    if (!KeyAccepted(request.PairingKey.value_or(std::string()))) {
        return Refusal{403, "pairing-key"};
    }
    // Typing into a terminal is too much power for anyone who merely shares the network.
    if ((EqualsIgnoreAsciiCase(doc, "/key.api") || EqualsIgnoreAsciiCase(doc, "/text.api")) &&
        (pairing_ == nullptr || !pairing_->Required())) {
        return Refusal{403, "pairing-off"};
    }
    return std::nullopt;
}

bool InputApi::PairingRequired() const {
    return pairing_ != nullptr && pairing_->Required();
}

bool InputApi::KeyAccepted(std::string_view key) const {
    return pairing_ == nullptr || !pairing_->Required() || pairing_->Matches(key);
}

std::optional<InputApi::ButtonChange> InputApi::ButtonChangeOf(const TIdHTTPRequestInfo& request) {
    const std::string& doc = request.Document;
    if (EqualsIgnoreAsciiCase(doc, "/down.api") || EqualsIgnoreAsciiCase(doc, "/up.api")) {
        return ButtonChange{ButtonOf(request.Params), EqualsIgnoreAsciiCase(doc, "/down.api")};
    }
    if (EqualsIgnoreAsciiCase(doc, "/middle.api")) {
        const std::string action = GetRequestParam(request.Params, "do", "click");
        if (EqualsIgnoreAsciiCase(action, "down") || EqualsIgnoreAsciiCase(action, "up")) {
            return ButtonChange{MouseButton::Middle, EqualsIgnoreAsciiCase(action, "down")};
        }
    }
    return std::nullopt;
}

void InputApi::ReleaseButton(MouseButton button) {
    InputJob job;
    job.alwaysRuns = true;
    job.run = [button](IInput& input) { input.Button(button, false); };
    job.done = [](bool) {};
    input_.Submit(std::move(job));
}

bool InputApi::HandleApiRequest(const TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response) {
    const std::string& doc = request.Document;
    const auto& params = request.Params;
    const auto is = [&](std::string_view path) { return EqualsIgnoreAsciiCase(doc, path); };
    if (!IsOperation(doc)) {
        return false;
    }
    if (auto refusal = RefusalOf(request)) {
        Refuse(response, refusal->status, std::move(refusal->reason));
        return true;
    }
    if (PairingRequired()) {
        // A phone that has the key has scanned the code; a request without it (the start page
        // anyone may load) must not close the window for the one who still has to scan.
        qrWindow_.CloseSoonIfVisible();
    }

    if (is("/move.api")) {
        const std::int32_t x = GetRequestParamInt(params, "x", 0);
        const std::int32_t y = GetRequestParamInt(params, "y", 0);
        const bool absolute = GetRequestParamInt(params, "abs", 0) == 1;
        Defer(input_, response, false, [x, y, absolute](IInput& input, TIdHTTPResponseInfo&) {
            if (absolute) {
                input.SetCursorPos(x, y);
            } else {
                // Relative in the system itself: a move from another client in between is kept.
                input.MoveRelative(x, y);
            }
        });
    } else if (is("/click.api") || is("/doubleclick.api")) {
        const MouseButton button = ButtonOf(params);
        const int clicks = is("/click.api") ? 1 : 2;
        Defer(input_, response, false, [button, clicks](IInput& input, TIdHTTPResponseInfo&) {
            for (int i = 0; i < clicks; ++i) {
                input.Button(button, true);
                input.Button(button, false);
            }
        });
    } else if (is("/down.api")) {
        const MouseButton button = ButtonOf(params);
        Defer(input_, response, false,
              [button](IInput& input, TIdHTTPResponseInfo&) { input.Button(button, true); });
    } else if (is("/up.api")) {
        // Runs however late: a button left down would drag whatever the user touches next.
        const MouseButton button = ButtonOf(params);
        Defer(input_, response, true,
              [button](IInput& input, TIdHTTPResponseInfo&) { input.Button(button, false); });
    } else if (is("/wheel.api")) {
        const std::int32_t delta = WheelDeltaOf(params);
        Defer(input_, response, false,
              [delta](IInput& input, TIdHTTPResponseInfo&) { input.Wheel(delta); });
    } else if (is("/hwheel.api")) {
        const std::int32_t delta = WheelDeltaOf(params);
        Defer(input_, response, false,
              [delta](IInput& input, TIdHTTPResponseInfo&) { input.HorizontalWheel(delta); });
    } else if (is("/middle.api")) {
        const std::string action = GetRequestParam(params, "do", "click");
        const bool down = EqualsIgnoreAsciiCase(action, "down");
        const bool up = EqualsIgnoreAsciiCase(action, "up");
        const int clicks = EqualsIgnoreAsciiCase(action, "double") ? 2 : 1;
        // A release runs however late, like "/up.api".
        Defer(input_, response, up, [down, up, clicks](IInput& input, TIdHTTPResponseInfo&) {
            if (down || up) {
                input.Button(MouseButton::Middle, down);
                return;
            }
            for (int i = 0; i < clicks; ++i) {
                input.Button(MouseButton::Middle, true);
                input.Button(MouseButton::Middle, false);
            }
        });
    } else if (is("/key.api")) {
        const std::optional<NamedKey> key = NamedKeyOf(GetRequestParam(params, "k", ""));
        if (!key) {
            response.ResponseNo = 400;
            return true;
        }
        const std::vector<NamedKey> mods = ModifiersOf(GetRequestParam(params, "mods", ""));
        Defer(input_, response, false, [key = *key, mods](IInput& input, TIdHTTPResponseInfo&) {
            for (const NamedKey mod : mods) {
                input.PressKey(mod, true);
            }
            input.PressKey(key, true);
            input.PressKey(key, false);
            for (auto it = mods.rbegin(); it != mods.rend(); ++it) {
                input.PressKey(*it, false);
            }
        });
    } else if (is("/text.api")) {
        std::u32string text = TextToType(GetRequestParam(params, "s", ""));
        if (text.size() > kMaxTypedCharacters) {
            response.ResponseNo = 400;
            return true;
        }
        Defer(input_, response, false,
              [text = std::move(text)](IInput& input, TIdHTTPResponseInfo& answer) {
                  if (const std::size_t skipped = input.TypeText(text); skipped > 0) {
                      answer.CustomHeaders.emplace_back("X-Velquor-Skipped",
                                                        std::to_string(skipped));
                  }
              });
    } else if (is("/backfw.api")) {
        const BrowserKey key = EqualsIgnoreAsciiCase(GetRequestParam(params, "dir", "back"), "fw")
                                   ? BrowserKey::Forward
                                   : BrowserKey::Back;
        Defer(input_, response, false, [key](IInput& input, TIdHTTPResponseInfo&) {
            input.Key(key, true);
            input.Key(key, false);
        });
    } else if (is("/pos.api")) {
        // Queued like the rest: the position is the one after every move before it.
        Defer(input_, response, false, [](IInput& input, TIdHTTPResponseInfo& answer) {
            const CursorPoint p = input.GetCursorPos();
            const ScreenSize s = input.PrimaryScreenSize();
            answer.ContentStream = std::make_unique<std::istringstream>(PositionJson(p, s));
            answer.SetContentType("text/html; charset=utf-8");
        });
    } else if (is("/qr.api")) {
        TQrFormSync sync;
        sync.Visible = GetRequestParamInt(params, "v", 1) != 0;
        if (sync.Visible) {
            const QrGeometry g = qrWindow_.CurrentGeometry();
            sync.Width = GetRequestParamInt(params, "width", g.Width);
            sync.Height = GetRequestParamInt(params, "height", g.Height);
            sync.Top = GetRequestParamInt(params, "top", g.Top);
            sync.Left = GetRequestParamInt(params, "left", g.Left);
        }
        qrWindow_.Apply(sync);
    } else {
        return false;
    }
    return true;
}

}  // namespace velquor
