/*
 * Turns a RawRequest into the decoded record for the handler. IsFormUrlEncoded decides whether the
 * body of a POST supplies parameters too.
 */
#include "http/server/request_record.h"

#include "common/text.h"
#include "http/decode.h"

namespace velquor {

bool IsFormUrlEncoded(std::string_view contentType) {
    const auto begin = contentType.find_first_not_of(" \t");
    if (begin == std::string_view::npos) {
        return false;
    }
    // Without a ";" the count wraps to a huge number, which substr cuts to the rest of the text.
    std::string_view mediaType = contentType.substr(begin, contentType.find(';') - begin);
    const auto end = mediaType.find_last_not_of(" \t");
    // For "; x" the media type is empty: `end` is npos, and npos + 1 wraps to 0.
    mediaType = mediaType.substr(0, end + 1);
    return EqualsIgnoreAsciiCase(mediaType, "application/x-www-form-urlencoded");
}

TIdHTTPRequestInfo MakeRequestRecord(const RawRequest& raw) {
    TIdHTTPRequestInfo record;
    record.Command = raw.method;
    record.Document = DecodeDocument(raw.target);
    const std::string_view query = QueryOf(raw.target);
    if (EqualsIgnoreAsciiCase(raw.method, "POST") && IsFormUrlEncoded(raw.contentType)) {
        std::string text;
        text.reserve(raw.body.size() + 1 + query.size());
        // Body "a=1" and query "b=2" give "a=1&b=2", so body parameters come first.
        text.append(raw.body).append("&").append(query);
        record.Params = DecodeParams(text);
    } else {
        record.Params = DecodeParams(query);
    }
    record.Host = raw.host;
    record.Origin = raw.origin;
    record.SecFetchSite = raw.secFetchSite;
    record.PairingKey = raw.pairingKey;
    return record;
}

}  // namespace velquor
