#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "api/input_api.h"
#include "http/handler.h"

namespace velquor {

// One phone's input stream: each message is one operation of the input API, written as its
// request's path and query behind a sequence number ("17 move.api?x=3&y=-2"), and each is
// answered with the sequence number, the status and what the headers would have said
// ("17 200", "18 403 pairing-key", "19 200 skipped=2"). Operations reach the input queue in the
// order they arrive, so a click lands where the moves before it put the cursor without waiting
// for their answers. While a key is required the first message must be "key <key>".
class InputStream final : public IStreamSession {
public:
    // `handshake`: the upgrade request, whose headers every operation inherits. `onEnd` is
    // called once, when the stream ends, with the number of operations it carried.
    InputStream(InputApi& api, TIdHTTPRequestInfo handshake, std::shared_ptr<IStreamOutput> output,
                std::function<void(std::uint64_t operations)> onEnd = {});
    // Lets go of every button the stream pressed and did not release: the phone that held it is
    // gone, and a button left down would drag whatever the user touches next.
    ~InputStream() override;
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;

    void OnMessage(std::string_view text) override;

    // Close codes.
    static constexpr std::uint16_t kPolicyViolation = 1008;

private:
    void Operate(std::string_view sequence, std::string_view target);
    void Track(const TIdHTTPRequestInfo& request);

    InputApi& api_;
    const TIdHTTPRequestInfo handshake_;
    const std::shared_ptr<IStreamOutput> output_;
    const std::function<void(std::uint64_t)> onEnd_;
    std::string key_;
    bool first_ = true;
    bool refused_ = false;
    std::uint64_t operations_ = 0;
    // Left, right, middle: down and not yet let go of through this stream.
    std::array<bool, 3> held_{};
};

// The answer to operation `sequence` as the stream writes it.
std::string StreamAnswerOf(std::string_view sequence, TIdHTTPResponseInfo& response);

}  // namespace velquor
