#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "http/handler.h"
#include "http/request.h"

namespace velquor {

// What the dispatcher asks of the input API behind the ".api" paths: it decides from the path
// and headers whether a request reaches the API at all, and the API does the rest.
class IApiHandler {
public:
    // Why a request is refused before anything is done: its status and X-Velquor-Reason.
    struct Refusal {
        int status;
        std::string reason;
    };

    virtual ~IApiHandler() = default;

    // False (and nothing done) when the path names no operation.
    virtual bool HandleApiRequest(const TIdHTTPRequestInfo& request,
                                  TIdHTTPResponseInfo& response) = 0;
    // The refusal HandleApiRequest would give `request` whatever its parameters; nullopt when
    // its path names no operation or it is let through.
    virtual std::optional<Refusal> RefusalOf(const TIdHTTPRequestInfo& request) const = 0;
    virtual bool PairingRequired() const = 0;
    // The session of an input stream whose handshake the dispatcher let through. `onEnd` is
    // called once, when the stream ends, with the number of operations it carried.
    virtual std::unique_ptr<IStreamSession> OpenStream(
        const TIdHTTPRequestInfo& handshake, std::shared_ptr<IStreamOutput> output,
        std::function<void(std::uint64_t operations)> onEnd) = 0;
};

// The window that a phone loading the start page makes redundant: the QR code window, whose
// only job was to bring the phone to this address.
class IStartPageWindow {
public:
    virtual ~IStartPageWindow() = default;
    // Closes the window when it is visible. May throw ServiceUnavailable when the UI thread does
    // not take the change in time.
    virtual void CloseIfVisible() = 0;
};

}  // namespace velquor
