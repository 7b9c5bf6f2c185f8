#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/log.h"
#include "http/api_handler.h"
#include "http/handler.h"

namespace velquor {

// Decides from the path alone between refusal, the input API, a web-client file and a bad
// request, logs one line per request and fills the error page.
class RequestDispatcher final : public IRequestHandler {
public:
    // `hostName`: this computer's own name, under which (also as "<hostName>.local") input
    // requests are served besides IP literals and "localhost". `localName`: the multicast DNS
    // name announced for this computer, when one is.
    RequestDispatcher(std::filesystem::path webFolder, IApiHandler& api, IStartPageWindow& qrWindow,
                      ILog& log, std::string hostName, std::string localName = {});

    void IdHTTPServer1CommandGet(const TIdHTTPRequestInfo& request,
                                 TIdHTTPResponseInfo& response) override;
    bool MayWait(const TIdHTTPRequestInfo& request) const override;
    bool RefusesHead(const TIdHTTPRequestInfo& head, TIdHTTPResponseInfo& response) override;
    // "/stream.api" under the same guards as every input request; the log gets one line when
    // it opens and one when it ends.
    std::unique_ptr<IStreamSession> OpenStream(const TIdHTTPRequestInfo& handshake,
                                               std::shared_ptr<IStreamOutput> output,
                                               TIdHTTPResponseInfo& refusal) override;

private:
    // True, with the status (and reason) set, for a request refused on its path and headers
    // alone: whatever its body, it is refused the same.
    bool RefusedOnHead(const TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response) const;
    // The request's log line, when the gate is open.
    void Log(const TIdHTTPRequestInfo& request, int responseNo) const;
    // The error page of a refusal, and the default type of an answer that set none.
    static void Finish(TIdHTTPResponseInfo& response);

    std::filesystem::path webFolder_;
    IApiHandler& api_;
    IStartPageWindow& qrWindow_;
    ILog& log_;
    std::string hostName_;
    std::string localName_;
};

// The extension as the dispatcher sees it: from the last ".", "\" or ":" when that is a ".".
std::string ExtensionOf(const std::string& document);

// True when a browser marks the request as coming from another site: an input request from
// there is refused so that web pages open on the PC cannot drive its mouse.
bool IsCrossSiteRequest(const TIdHTTPRequestInfo& request);

// Neither cross-site nor under a Host this computer does not answer to.
bool IsTrustedInputRequest(const TIdHTTPRequestInfo& request, std::string_view hostName,
                           std::string_view localName = {});

// True when the Host header names this computer by an IP literal (v4, or v6 in brackets; a port
// may follow), "localhost", `hostName`, "<hostName>.local" or the announced `localName` (letter
// case aside, a trailing dot allowed), or when there is no Host header (HTTP/1.0 tools). A page
// whose own name a rebinding DNS points at this computer sends its own name instead: its input
// requests must not be served.
bool IsTrustedHost(std::string_view host, std::string_view hostName,
                   std::string_view localName = {});

// The log's line for a request; control characters (below 0x20, and 0x7F) appear as "\x0A".
// The text of "/text.api" appears as its length only.
std::string LogLineOf(const TIdHTTPRequestInfo& request, int responseNo);

}  // namespace velquor
