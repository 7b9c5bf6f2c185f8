#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "api/input_job.h"
#include "api/pairing.h"
#include "api/qr_window.h"
#include "http/request.h"

namespace velquor {

std::string GetRequestParam(std::span<const std::string> params, std::string_view name,
                            std::string_view defaultValue);
std::int32_t GetRequestParamInt(std::span<const std::string> params, std::string_view name,
                                std::int32_t defaultValue);

// The ".api" operations: the nine of the first phones' pages, then the middle button, the
// horizontal wheel and the keyboard.
class InputApi {
public:
    // Without `pairing`, no key is asked for and typing is refused.
    InputApi(IInputQueue& input, IQrWindowControl& qrWindow, const IPairing* pairing = nullptr)
        : input_(input), qrWindow_(qrWindow), pairing_(pairing) {}

    // False (and nothing done) when the path names no operation. An input operation answers
    // through response.Deferred once the queue is done with it: 200 when its events reached the
    // system, 503 (with nothing else set) when they did not in time.
    // A request without the right pairing key, while one is required, is answered 403 with
    // "X-Velquor-Reason: pairing-key"; typing ("/key.api", "/text.api") while pairing is off,
    // 403 with "pairing-off".
    bool HandleApiRequest(const TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response);

    // Notches sent for one "/wheel.api" request at most; a larger delta is cut.
    static constexpr std::int32_t kMaxWheelNotchesPerRequest = 100;

private:
    IInputQueue& input_;
    IQrWindowControl& qrWindow_;
    const IPairing* pairing_;
};

}  // namespace velquor
