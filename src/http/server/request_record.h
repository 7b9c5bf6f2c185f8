#pragma once

#include <string>
#include <string_view>

#include "http/request.h"

namespace velquor {

// The parts of a request as they arrived, before any decoding.
struct RawRequest {
    std::string method;
    std::string target;
    std::string host;
    std::string origin;
    std::string secFetchSite;
    std::string contentType;
    std::string body;
    // "Expect: 100-continue": the client holds its body back until told to send it.
    bool expectsContinue = false;
    std::optional<std::string> pairingKey;  // "X-Velquor-Key"; nothing when absent
    // What a WebSocket handshake needs besides the above.
    std::string upgrade;
    std::string connection;
    std::string webSocketKey;
    std::string webSocketVersion;
    int version = 11;  // 10 for HTTP/1.0
};

// True for a form body ("application/x-www-form-urlencoded", with or without parameters).
bool IsFormUrlEncoded(std::string_view contentType);

// The record the handler sees. A POST with a form body takes its parameters from the body
// followed by the query, joined by "&"; a final "&" adds nothing, so an empty query is harmless.
TIdHTTPRequestInfo MakeRequestRecord(const RawRequest& raw);

}  // namespace velquor
