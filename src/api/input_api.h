#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "api/qr_window.h"
#include "http/request.h"
#include "platform/input.h"

namespace velquor {

std::string GetRequestParam(std::span<const std::string> params, std::string_view name,
                            std::string_view defaultValue);
std::int32_t GetRequestParamInt(std::span<const std::string> params, std::string_view name,
                                std::int32_t defaultValue);

// The nine ".api" operations.
class InputApi {
public:
    InputApi(IInput& input, IQrWindowControl& qrWindow) : input_(input), qrWindow_(qrWindow) {}

    // False (and nothing done) when the path names no operation.
    bool HandleApiRequest(const TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response);

    // Notches sent for one "/wheel.api" request at most; a larger delta is cut.
    static constexpr std::int32_t kMaxWheelNotchesPerRequest = 100;

private:
    IInput& input_;
    IQrWindowControl& qrWindow_;
};

}  // namespace velquor
