#pragma once

#include <filesystem>
#include <string>

#include "api/input_api.h"
#include "common/log.h"
#include "http/handler.h"

namespace velquor {

// Decides from the path alone between refusal, the input API, a web-client file and a bad
// request, logs one line per request and fills the error page.
class RequestDispatcher final : public IRequestHandler {
public:
    RequestDispatcher(std::filesystem::path webFolder, InputApi& api, IQrWindowControl& qrWindow,
                      ILog& log);

    void IdHTTPServer1CommandGet(const TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response);

    void Handle(const TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response) override {
        IdHTTPServer1CommandGet(request, response);
    }
    bool MayWait(const TIdHTTPRequestInfo& request) const override;

private:
    std::filesystem::path webFolder_;
    InputApi& api_;
    IQrWindowControl& qrWindow_;
    ILog& log_;
};

// The extension as the dispatcher sees it: from the last ".", "\" or ":" when that is a ".".
std::string ExtensionOf(const std::string& document);

// True when a browser marks the request as coming from another site: an input request from
// there is refused so that web pages open on the PC cannot drive its mouse.
bool IsCrossSiteRequest(const TIdHTTPRequestInfo& request);

std::string LogLineOf(const TIdHTTPRequestInfo& request, int responseNo);

}  // namespace velquor
