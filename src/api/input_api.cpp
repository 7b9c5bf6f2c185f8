#include "api/input_api.h"

#include <algorithm>
#include <sstream>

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

std::string PositionJson(CursorPoint p, ScreenSize s) {
    return "{\"x\":" + std::to_string(p.x) + ",\"y\":" + std::to_string(p.y) +
           ",\"width\":" + std::to_string(s.width) + ",\"height\":" + std::to_string(s.height) +
           "}";
}

}  // namespace

bool InputApi::HandleApiRequest(const TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response) {
    const std::string& doc = request.Document;
    const auto& params = request.Params;
    const auto is = [&](std::string_view path) { return EqualsIgnoreAsciiCase(doc, path); };

    if (is("/move.api")) {
        const std::int32_t x = GetRequestParamInt(params, "x", 0);
        const std::int32_t y = GetRequestParamInt(params, "y", 0);
        if (GetRequestParamInt(params, "abs", 0) == 1) {
            input_.SetCursorPos(x, y);
        } else {
            // Relative in the system itself: two moves arriving together both take effect.
            input_.MoveRelative(x, y);
        }
    } else if (is("/click.api")) {
        const MouseButton button = ButtonOf(params);
        input_.Button(button, true);
        input_.Button(button, false);
    } else if (is("/doubleclick.api")) {
        const MouseButton button = ButtonOf(params);
        for (int i = 0; i < 2; ++i) {
            input_.Button(button, true);
            input_.Button(button, false);
        }
    } else if (is("/down.api")) {
        input_.Button(ButtonOf(params), true);
    } else if (is("/up.api")) {
        input_.Button(ButtonOf(params), false);
    } else if (is("/wheel.api")) {
        // A huge delta would queue millions of wheel events in the window system.
        constexpr std::int32_t kMax = kMaxWheelNotchesPerRequest * 120;
        input_.Wheel(std::clamp(GetRequestParamInt(params, "delta", 120), -kMax, kMax));
    } else if (is("/backfw.api")) {
        const BrowserKey key = EqualsIgnoreAsciiCase(GetRequestParam(params, "dir", "back"), "fw")
                                   ? BrowserKey::Forward
                                   : BrowserKey::Back;
        input_.Key(key, true);
        input_.Key(key, false);
    } else if (is("/pos.api")) {
        const CursorPoint p = input_.GetCursorPos();
        const ScreenSize s = input_.PrimaryScreenSize();
        response.ContentStream = std::make_unique<std::istringstream>(PositionJson(p, s));
        response.SetContentType("text/html; charset=utf-8");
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
