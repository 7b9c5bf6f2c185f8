#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "api/input_job.h"
#include "api/pairing.h"
#include "api/qr_window.h"
#include "http/api_handler.h"
#include "http/request.h"

namespace velquor {

std::string GetRequestParam(std::span<const std::string> params, std::string_view name,
                            std::string_view defaultValue);
std::int32_t GetRequestParamInt(std::span<const std::string> params, std::string_view name,
                                std::int32_t defaultValue);

// The ".api" operations: the nine of the first phones' pages, then the middle button, the
// horizontal wheel and the keyboard.
class InputApi final : public IApiHandler {
public:
    // A button an operation presses (`down`) or lets go of.
    struct ButtonChange {
        MouseButton button;
        bool down;
    };

    // Without `pairing`, no key is asked for and typing is refused.
    InputApi(IInputQueue& input, IQrWindowControl& qrWindow, const IPairing* pairing = nullptr)
        : input_(input), qrWindow_(qrWindow), pairing_(pairing) {}

    // False (and nothing done) when the path names no operation. An input operation answers
    // through response.Deferred once the queue is done with it: 200 when its events reached the
    // system, 503 (with nothing else set) when they did not in time.
    // A request without the right pairing key, while one is required, is answered 403 with
    // "X-Velquor-Reason: pairing-key"; one with it closes the QR window. Typing ("/key.api",
    // "/text.api") while pairing is off, 403 with "pairing-off".
    bool HandleApiRequest(const TIdHTTPRequestInfo& request,
                          TIdHTTPResponseInfo& response) override;

    std::optional<Refusal> RefusalOf(const TIdHTTPRequestInfo& request) const override;
    bool PairingRequired() const override;
    // An InputStream over this API (defined with it, in input_stream.cpp).
    std::unique_ptr<IStreamSession> OpenStream(
        const TIdHTTPRequestInfo& handshake, std::shared_ptr<IStreamOutput> output,
        std::function<void(std::uint64_t operations)> onEnd) override;
    // False while a key is required and `key` is not it.
    bool KeyAccepted(std::string_view key) const;
    // The button that `request`, once handled, leaves down or lets go of.
    static std::optional<ButtonChange> ButtonChangeOf(const TIdHTTPRequestInfo& request);
    // Lets go of `button` however late, answering nobody: for a peer that is gone.
    void ReleaseButton(MouseButton button);

    // Notches sent for one "/wheel.api" request at most; a larger delta is cut.
    static constexpr std::int32_t kMaxWheelNotchesPerRequest = 100;

private:
    IInputQueue& input_;
    IQrWindowControl& qrWindow_;
    const IPairing* pairing_;
};

}  // namespace velquor
