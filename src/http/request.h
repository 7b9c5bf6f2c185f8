#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velquor {

// What the server hands to the request handler, already decoded. Strings are UTF-8.
struct TIdHTTPRequestInfo {
    std::string Command;              // the method exactly as sent ("GET", "get", "POST", ...)
    std::string Document;             // decoded path, no query, no fragment
    std::vector<std::string> Params;  // "name=value" items in request order
    // Headers that the cross-site guard of the input API consults; empty when absent.
    std::string Host;
    std::string Origin;
    std::string SecFetchSite;
    // "X-Velquor-Key": the pairing key a paired phone sends; nothing when the header is absent.
    // A page of another site cannot send it at all (a custom header needs a CORS preflight that
    // is never granted), so its presence alone tells our page from any other.
    std::optional<std::string> PairingKey;
    // The peer's address as text ("192.168.1.5", "fe80::1").
    std::string RemoteIP;
};

// What the handler fills and the server sends.
class TIdHTTPResponseInfo {
public:
    int ResponseNo = 200;
    std::string ContentText;
    // Sent when ContentText is empty; the server owns it once the handler returns.
    std::unique_ptr<std::istream> ContentStream;
    // Set by a handler whose answer is only known once work on another thread is done (input
    // that must first reach the system). The server calls it once, after Handle, with a
    // completion that any thread may call exactly once with the final response; the
    // connection sends nothing until then. Whoever sets it bounds the wait itself.
    std::function<void(std::function<void(TIdHTTPResponseInfo)>)> Deferred;
    // Further headers, name and value; the values are the program's own, never the client's.
    std::vector<std::pair<std::string, std::string>> CustomHeaders;

    // Splits a "charset" parameter off; a "text/..." type without one gets "ISO-8859-1".
    void SetContentType(const std::string& value);
    const std::string& ContentType() const { return contentType_; }
    const std::string& CharSet() const { return charSet_; }
    // The Content-Type header value: media type plus "; charset=..." when a charset is set.
    std::string ContentTypeHeader() const;

private:
    std::string contentType_;
    std::string charSet_;
};

}  // namespace velquor
