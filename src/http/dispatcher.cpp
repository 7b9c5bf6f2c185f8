#include "http/dispatcher.h"

#include <fstream>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "common/text.h"
#include "http/error_page.h"

namespace velquor {

namespace {

// The home-screen app's manifest and icons, served by exact name only: any other .png or
// .webmanifest path stays refused like every extension the page does not use.
struct AppFile {
    std::string_view document;
    const char* contentType;
};
constexpr AppFile kAppFiles[] = {
    {"/manifest.webmanifest", "application/manifest+json"},
    {"/icon-192.png", "image/png"},
    {"/icon-512.png", "image/png"},
    {"/apple-touch-icon.png", "image/png"},
};

const AppFile* AppFileAt(const std::string& document) {
    for (const AppFile& file : kAppFiles) {
        if (document == file.document) {
            return &file;
        }
    }
    return nullptr;
}

// Served text is labelled UTF-8 with its real type: browsers refuse a stylesheet labelled
// text/html, and a Latin-1 label garbles any non-ASCII page.
std::string ServedContentType(const std::string& document, const std::string& ext) {
    if (const AppFile* file = AppFileAt(document)) {
        return file->contentType;
    }
    if (document == "/") {
        return "text/html; charset=utf-8";
    }
    if (EqualsIgnoreAsciiCase(ext, ".js")) {
        return "text/javascript; charset=utf-8";
    }
    if (EqualsIgnoreAsciiCase(ext, ".css")) {
        return "text/css; charset=utf-8";
    }
    if (EqualsIgnoreAsciiCase(ext, ".ico")) {
        return "image/x-icon";
    }
    return "text/html; charset=utf-8";
}

bool IsServedExtension(const std::string& ext) {
    for (const char* served : {".js", ".html", ".htm", ".css", ".ico"}) {
        if (EqualsIgnoreAsciiCase(ext, served)) {
            return true;
        }
    }
    return false;
}

// Sub-paths are flattened: every "/" goes, and of the rest only what follows the last "\" or ":".
std::string FlattenedFileName(const std::string& document) {
    std::string name;
    for (const char c : document) {
        if (c != '/') {
            name += c;
        }
    }
    const auto cut = name.find_last_of("\\:");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

// "host[:port]" in lower case, without the scheme's default port.
std::string NormalisedAuthority(std::string_view authority, std::string_view defaultPort) {
    std::string out;
    for (const char c : authority) {
        out += AsciiToLower(c);
    }
    std::string suffix = ":";
    suffix += defaultPort;
    if (out.size() > suffix.size() && out.ends_with(suffix)) {
        out.resize(out.size() - suffix.size());
    }
    return out;
}

// A decoded name may carry a NUL (from "%00" or "%u0000"): the file system call would stop
// there and open a file that the extension test never saw, so control characters end the
// request like ".." does.
bool HasControlCharacter(std::string_view text) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            return true;
        }
    }
    return false;
}

// ":" and 1 to 5 digits, or nothing.
bool IsPortSuffix(std::string_view text) {
    if (text.empty()) {
        return true;
    }
    if (text.front() != ':' || text.size() < 2 || text.size() > 6) {
        return false;
    }
    return text.substr(1).find_first_not_of("0123456789") == std::string_view::npos;
}

// Four dotted decimal numbers of 0 to 255, as browsers write an IPv4 host.
bool IsIPv4Literal(std::string_view text) {
    int parts = 0;
    while (true) {
        const auto dot = text.find('.');
        const auto part = text.substr(0, dot);
        if (part.empty() || part.size() > 3 ||
            part.find_first_not_of("0123456789") != std::string_view::npos) {
            return false;
        }
        int value = 0;
        for (const char c : part) {
            value = value * 10 + (c - '0');
        }
        if (value > 255) {
            return false;
        }
        ++parts;
        if (dot == std::string_view::npos) {
            return parts == 4;
        }
        text.remove_prefix(dot + 1);
    }
}

// The inside of "[...]": hexadecimal groups and colons, possibly ending in an IPv4 address
// (::ffff:192.168.1.5). No name can look like this, which is all that matters here.
bool IsIPv6Literal(std::string_view text) {
    if (text.size() < 2 || text.find(':') == std::string_view::npos) {
        return false;
    }
    const auto lastColon = text.rfind(':');
    const auto tail = text.substr(lastColon + 1);
    if (tail.find('.') != std::string_view::npos) {
        if (!IsIPv4Literal(tail)) {
            return false;
        }
        text = text.substr(0, lastColon + 1);
    }
    return text.find_first_not_of("0123456789abcdefABCDEF:") == std::string_view::npos;
}

bool IsRefusedPath(const std::string& doc) {
    return doc.find("..") != std::string::npos || doc.find('%') != std::string::npos ||
           HasControlCharacter(doc);
}

}  // namespace

std::string ExtensionOf(const std::string& document) {
    const auto pos = document.find_last_of(".\\:");
    if (pos == std::string::npos || document[pos] != '.') {
        return {};
    }
    return document.substr(pos);
}

bool IsCrossSiteRequest(const TIdHTTPRequestInfo& request) {
    if (EqualsIgnoreAsciiCase(request.SecFetchSite, "cross-site") ||
        EqualsIgnoreAsciiCase(request.SecFetchSite, "same-site")) {
        return true;
    }
    if (request.Origin.empty()) {
        return false;
    }
    const std::string_view origin = request.Origin;
    const auto schemeEnd = origin.find("://");
    if (schemeEnd == std::string_view::npos) {
        return true;  // "null" and other opaque origins
    }
    // This server speaks plain HTTP only, so a page of any other scheme is another origin.
    if (!EqualsIgnoreAsciiCase(origin.substr(0, schemeEnd), "http")) {
        return true;
    }
    std::string_view authority = origin.substr(schemeEnd + 3);
    authority = authority.substr(0, authority.find('/'));
    return NormalisedAuthority(authority, "80") != NormalisedAuthority(request.Host, "80");
}

bool IsTrustedHost(std::string_view host, std::string_view hostName, std::string_view localName) {
    if (host.empty()) {
        return true;
    }
    std::string_view name = host;
    if (name.front() == '[') {
        const auto close = name.find(']');
        if (close == std::string_view::npos || !IsPortSuffix(name.substr(close + 1))) {
            return false;
        }
        return IsIPv6Literal(name.substr(1, close - 1));
    }
    if (const auto colon = name.rfind(':'); colon != std::string_view::npos) {
        if (!IsPortSuffix(name.substr(colon))) {
            return false;
        }
        name = name.substr(0, colon);
    }
    // A fully qualified name may end in a dot.
    if (!name.empty() && name.back() == '.') {
        name.remove_suffix(1);
    }
    if (IsIPv4Literal(name) || EqualsIgnoreAsciiCase(name, "localhost")) {
        return true;
    }
    // Only this computer answers multicast DNS for its own name on the link, so "<name>.local"
    // is as much ours as the bare name, announced or not (the system may announce it without
    // us). The name announced may differ from it, after a clash with another computer's.
    if (!localName.empty() && localName.back() == '.') {
        localName.remove_suffix(1);
    }
    if (!localName.empty() && EqualsIgnoreAsciiCase(name, localName)) {
        return true;
    }
    if (hostName.empty()) {
        return false;
    }
    constexpr std::string_view kLocalDomain = ".local";
    if (name.size() == hostName.size() + kLocalDomain.size() &&
        EqualsIgnoreAsciiCase(name.substr(hostName.size()), kLocalDomain)) {
        name.remove_suffix(kLocalDomain.size());
    }
    return EqualsIgnoreAsciiCase(name, hostName);
}

namespace {

// Control characters come from the network: shown as "\x0A" they cannot break the log's lines
// or drive a terminal that shows it.
void AppendEscaped(std::string& line, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            line += "\\x";
            line += kHex[byte >> 4];
            line += kHex[byte & 0xF];
        } else {
            line += c;
        }
    }
}

}  // namespace

std::string LogLineOf(const TIdHTTPRequestInfo& request, int responseNo) {
    // Appended piece by piece: GCC 12 misreports "literal" + std::string at -O3 (-Wrestrict).
    std::string line = "Get(";
    line += std::to_string(responseNo);
    line += ") ";
    AppendEscaped(line, request.Document);
    if (request.Params.empty()) {
        return line;
    }
    line += ' ';
    if (!EqualsIgnoreAsciiCase(request.Document, "/text.api")) {
        AppendEscaped(line, CommaText(request.Params));
        return line;
    }
    // Typed text may be a password: the log keeps only its length.
    std::vector<std::string> shown;
    shown.reserve(request.Params.size());
    for (const std::string& item : request.Params) {
        if (item.starts_with("s=")) {
            const std::size_t length = CodePointsOfUtf8(Latin1BytesOf(item.substr(2))).size();
            shown.push_back("s=(" + std::to_string(length) + " characters)");
        } else {
            shown.push_back(item);
        }
    }
    AppendEscaped(line, CommaText(shown));
    return line;
}

bool IsTrustedInputRequest(const TIdHTTPRequestInfo& request, std::string_view hostName,
                           std::string_view localName) {
    return !IsCrossSiteRequest(request) && IsTrustedHost(request.Host, hostName, localName);
}

RequestDispatcher::RequestDispatcher(std::filesystem::path webFolder, IApiHandler& api,
                                     IStartPageWindow& qrWindow, ILog& log, std::string hostName,
                                     std::string localName)
    : webFolder_(std::move(webFolder)),
      api_(api),
      qrWindow_(qrWindow),
      log_(log),
      hostName_(std::move(hostName)),
      localName_(std::move(localName)) {}

bool RequestDispatcher::MayWait(const TIdHTTPRequestInfo& request) const {
    // Log lines are handed over without waiting: only the QR window's requests wait.
    return request.Document == "/" || EqualsIgnoreAsciiCase(request.Document, "/qr.api");
}

bool RequestDispatcher::RefusedOnHead(const TIdHTTPRequestInfo& request,
                                      TIdHTTPResponseInfo& response) const {
    const std::string& doc = request.Document;
    if (IsRefusedPath(doc)) {
        response.ResponseNo = 403;
        return true;
    }
    if (!EqualsIgnoreAsciiCase(ExtensionOf(doc), ".api")) {
        return false;
    }
    if (!IsTrustedInputRequest(request, hostName_, localName_)) {
        response.ResponseNo = 403;
        return true;
    }
    // A page of another site can still make a browser send a plain GET with no Origin and no
    // Sec-Fetch-Site (an image, a form, a no-cors fetch to a private address): only a header it
    // cannot add tells our page's requests from those. The stream's handshake, to which no
    // browser adds headers, is told by its Origin, which every browser sends with it.
    if (!request.PairingKey && !EqualsIgnoreAsciiCase(doc, "/stream.api")) {
        response.ResponseNo = 403;
        response.CustomHeaders.emplace_back("X-Velquor-Reason", "header-missing");
        return true;
    }
    if (auto refusal = api_.RefusalOf(request)) {
        response.ResponseNo = refusal->status;
        response.CustomHeaders.emplace_back("X-Velquor-Reason", std::move(refusal->reason));
        return true;
    }
    return false;
}

void RequestDispatcher::Log(const TIdHTTPRequestInfo& request, int responseNo) const {
    if (log_.GateOpen()) {
        log_.WriteLog(LogLineOf(request, responseNo));
    }
}

bool RequestDispatcher::RefusesHead(const TIdHTTPRequestInfo& head, TIdHTTPResponseInfo& response) {
    // A peer without the key must not hold a slot while it trickles a body in.
    if (!RefusedOnHead(head, response)) {
        return false;
    }
    Log(head, response.ResponseNo);
    Finish(response);
    return true;
}

std::unique_ptr<IStreamSession> RequestDispatcher::OpenStream(const TIdHTTPRequestInfo& handshake,
                                                              std::shared_ptr<IStreamOutput> output,
                                                              TIdHTTPResponseInfo& refusal) {
    if (!EqualsIgnoreAsciiCase(handshake.Document, "/stream.api") ||
        IsRefusedPath(handshake.Document)) {
        refusal.ResponseNo = 400;
    } else if (!IsTrustedInputRequest(handshake, hostName_, localName_)) {
        refusal.ResponseNo = 403;
    }
    if (refusal.ResponseNo != 200) {
        Log(handshake, refusal.ResponseNo);
        Finish(refusal);
        return nullptr;
    }
    std::string peer = handshake.RemoteIP;
    if (log_.GateOpen()) {
        log_.WriteLog("Stream(open) " + peer);
    }
    return api_.OpenStream(handshake, std::move(output), [this, peer](std::uint64_t operations) {
        if (log_.GateOpen()) {
            log_.WriteLog("Stream(close) " + peer + " after " + std::to_string(operations) +
                          " operations");
        }
    });
}

void RequestDispatcher::IdHTTPServer1CommandGet(const TIdHTTPRequestInfo& request,
                                                TIdHTTPResponseInfo& response) {
    response.SetContentType("text/html");
    response.ContentText.clear();
    const std::string& doc = request.Document;
    const std::string ext = ExtensionOf(doc);

    if (RefusedOnHead(request, response)) {
        // Refused whatever its body says.
    } else if (EqualsIgnoreAsciiCase(ext, ".api")) {
        if (!api_.HandleApiRequest(request, response)) {
            response.ResponseNo = 400;
        }
    } else if (doc == "/" || IsServedExtension(ext) || AppFileAt(doc) != nullptr) {
        std::filesystem::path file;
        // With pairing on, anyone on the network may load the page: the window stays until a
        // phone with the key acts (see InputApi).
        if (doc == "/" && !api_.PairingRequired()) {
            try {
                qrWindow_.CloseIfVisible();
            } catch (const ServiceUnavailable&) {
                // A UI thread too busy to close the QR window must not cost the phone its page.
            }
        }
        if (doc == "/") {
            file = webFolder_ / "index.html";
        } else {
            file = webFolder_ / FlattenedFileName(doc);
        }
        std::error_code ec;
        if (std::filesystem::is_regular_file(file, ec)) {
            auto stream = std::make_unique<std::ifstream>(file, std::ios::binary);
            if (!stream->is_open()) {
                throw std::runtime_error("Cannot open file \"" + file.string() + "\"");
            }
            response.SetContentType(ServedContentType(doc, ext));
            response.ContentStream = std::move(stream);
        } else {
            response.ResponseNo = 404;
        }
    } else {
        response.ResponseNo = 400;
    }

    if (response.Deferred) {
        // The status is only known once the input has reached the system (or not in time):
        // the error page and the log line wait for it.
        response.Deferred = [this, inner = std::move(response.Deferred),
                             request](std::function<void(TIdHTTPResponseInfo)> complete) {
            inner([this, request, complete = std::move(complete)](TIdHTTPResponseInfo final) {
                Log(request, final.ResponseNo);
                Finish(final);
                complete(std::move(final));
            });
        };
        return;
    }
    Log(request, response.ResponseNo);
    Finish(response);
}

void RequestDispatcher::Finish(TIdHTTPResponseInfo& response) {
    if (response.ContentType().empty()) {
        response.SetContentType("text/html");
    }
    if (response.ResponseNo >= 400) {
        response.ContentText = ErrorPage(response.ResponseNo);
    }
}

}  // namespace velquor
