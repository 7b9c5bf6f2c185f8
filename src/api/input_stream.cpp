#include "api/input_stream.h"

#include <exception>
#include <iterator>
#include <utility>

#include "common/text.h"
#include "http/decode.h"

namespace velquor {

namespace {

constexpr std::string_view kKeyPrefix = "key ";

// Up to 19 digits: a count the phone can never outrun, and one that always fits 64 bits.
bool IsSequenceNumber(std::string_view text) {
    return !text.empty() && text.size() <= 19 &&
           text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Left, right, middle: the order of MouseButton.
std::size_t IndexOf(MouseButton button) {
    return static_cast<std::size_t>(button);
}

constexpr std::array<MouseButton, 3> kButtons{MouseButton::Left, MouseButton::Right,
                                              MouseButton::Middle};

// Runs the handler as the HTTP path does: a failure becomes a status, never an escape.
void HandleGuarded(InputApi& api, const TIdHTTPRequestInfo& request,
                   TIdHTTPResponseInfo& response) {
    try {
        if (!api.HandleApiRequest(request, response)) {
            response.ResponseNo = 400;
        }
    } catch (const ServiceUnavailable&) {
        response = TIdHTTPResponseInfo{};
        response.ResponseNo = 503;
    } catch (...) {
        response = TIdHTTPResponseInfo{};
        response.ResponseNo = 500;
    }
}

}  // namespace

std::string StreamAnswerOf(std::string_view sequence, TIdHTTPResponseInfo& response) {
    std::string answer(sequence);
    answer += ' ';
    answer += std::to_string(response.ResponseNo);
    for (const auto& [name, value] : response.CustomHeaders) {
        if (EqualsIgnoreAsciiCase(name, "X-Velquor-Reason")) {
            answer += ' ';
            answer += value;
        } else if (EqualsIgnoreAsciiCase(name, "X-Velquor-Skipped")) {
            answer += " skipped=";
            answer += value;
        }
    }
    if (response.ResponseNo == 200) {
        std::string body = response.ContentText;
        if (body.empty() && response.ContentStream) {
            body.assign(std::istreambuf_iterator<char>(*response.ContentStream), {});
        }
        if (!body.empty()) {
            answer += ' ';
            answer += body;
        }
    }
    return answer;
}

InputStream::InputStream(InputApi& api, TIdHTTPRequestInfo handshake,
                         std::shared_ptr<IStreamOutput> output,
                         std::function<void(std::uint64_t)> onEnd)
    : api_(api),
      handshake_(std::move(handshake)),
      output_(std::move(output)),
      onEnd_(std::move(onEnd)) {}

// Here rather than beside the rest of InputApi: the stream is built on the API, not the API on
// the stream.
std::unique_ptr<IStreamSession> InputApi::OpenStream(
    const TIdHTTPRequestInfo& handshake, std::shared_ptr<IStreamOutput> output,
    std::function<void(std::uint64_t operations)> onEnd) {
    return std::make_unique<InputStream>(*this, handshake, std::move(output), std::move(onEnd));
}

InputStream::~InputStream() {
    for (const MouseButton button : kButtons) {
        if (held_[IndexOf(button)]) {
            try {
                api_.ReleaseButton(button);
            } catch (...) {
                // Nothing is left to tell: the peer is gone and a destructor cannot throw.
            }
        }
    }
    if (onEnd_) {
        try {
            onEnd_(operations_);
        } catch (...) {
        }
    }
}

void InputStream::OnMessage(std::string_view text) {
    if (refused_) {
        return;
    }
    const bool first = std::exchange(first_, false);
    if (text.starts_with(kKeyPrefix)) {
        const std::string_view key = text.substr(kKeyPrefix.size());
        if (!api_.KeyAccepted(key)) {
            refused_ = true;
            output_->Send("0 403 pairing-key");
            output_->Close(kPolicyViolation);
            return;
        }
        key_.assign(key);
        return;
    }
    if (first && !api_.KeyAccepted(key_)) {
        // Without the key first, nothing of this stream is taken: a page that lost its key
        // learns so at once instead of once per operation.
        refused_ = true;
        output_->Send("0 403 pairing-key");
        output_->Close(kPolicyViolation);
        return;
    }
    const auto space = text.find(' ');
    if (space == std::string_view::npos || !IsSequenceNumber(text.substr(0, space))) {
        output_->Send("0 400");
        return;
    }
    Operate(text.substr(0, space), text.substr(space + 1));
}

void InputStream::Operate(std::string_view sequence, std::string_view target) {
    ++operations_;
    TIdHTTPRequestInfo request;
    request.Command = "GET";
    std::string path = "/";
    path += target;
    request.Document = DecodeDocument(path);
    request.Params = DecodeParams(QueryOf(path));
    request.Host = handshake_.Host;
    request.Origin = handshake_.Origin;
    request.SecFetchSite = handshake_.SecFetchSite;
    request.RemoteIP = handshake_.RemoteIP;
    request.PairingKey = key_;

    if (EqualsIgnoreAsciiCase(request.Document, "/qr.api")) {
        // The QR window is the UI thread's: waiting for it here would stall every stream.
        try {
            output_->RunMayWait([&api = api_, request = std::move(request),
                                 sequence = std::string(sequence), output = output_] {
                TIdHTTPResponseInfo response;
                HandleGuarded(api, request, response);
                output->Send(StreamAnswerOf(sequence, response));
            });
        } catch (...) {
            // No thread to wait on: the phone is told to come back rather than left waiting.
            output_->Send(std::string(sequence) + " 503");
        }
        return;
    }

    TIdHTTPResponseInfo response;
    HandleGuarded(api_, request, response);
    if (!response.Deferred) {
        output_->Send(StreamAnswerOf(sequence, response));
        return;
    }
    Track(request);
    const auto deferred = std::move(response.Deferred);
    auto complete = [sequence = std::string(sequence),
                     output = output_](TIdHTTPResponseInfo final) {
        output->Send(StreamAnswerOf(sequence, final));
    };
    try {
        deferred(complete);
    } catch (const ServiceUnavailable&) {
        TIdHTTPResponseInfo refused;
        refused.ResponseNo = 503;
        complete(std::move(refused));
    } catch (...) {
        TIdHTTPResponseInfo failed;
        failed.ResponseNo = 500;
        complete(std::move(failed));
    }
}

void InputStream::Track(const TIdHTTPRequestInfo& request) {
    if (const auto change = InputApi::ButtonChangeOf(request)) {
        held_[IndexOf(change->button)] = change->down;
    }
}

}  // namespace velquor
