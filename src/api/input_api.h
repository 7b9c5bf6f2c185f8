#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "api/input_job.h"
#include "api/qr_window.h"
#include "http/request.h"

namespace velquor {

std::string GetRequestParam(std::span<const std::string> params, std::string_view name,
                            std::string_view defaultValue);
std::int32_t GetRequestParamInt(std::span<const std::string> params, std::string_view name,
                                std::int32_t defaultValue);

// The nine ".api" operations.
class InputApi {
public:
    InputApi(IInputQueue& input, IQrWindowControl& qrWindow) : input_(input), qrWindow_(qrWindow) {}

    // False (and nothing done) when the path names no operation. An input operation answers
    // through response.Deferred once the queue is done with it: 200 when its events reached the
    // system, 503 (with nothing else set) when they did not in time.
    bool HandleApiRequest(const TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response);

    // Notches sent for one "/wheel.api" request at most; a larger delta is cut.
    static constexpr std::int32_t kMaxWheelNotchesPerRequest = 100;

private:
    IInputQueue& input_;
    IQrWindowControl& qrWindow_;
};

}  // namespace velquor
