/*
 * Splits a content type into media type and charset, and joins them again for the header, where
 * the charset comes last whatever its place in the input.
 */
#include "http/request.h"

#include "common/text.h"

namespace velquor {

namespace {

std::string Trim(std::string_view s) {
    const auto begin = s.find_first_not_of(" \t");
    if (begin == std::string_view::npos) {
        return {};
    }
    const auto end = s.find_last_not_of(" \t");
    return std::string(s.substr(begin, end - begin + 1));
}

}  // namespace

void TIdHTTPResponseInfo::SetContentType(const std::string& value) {
    contentType_.clear();
    charSet_.clear();
    std::string_view rest = value;
    bool first = true;
    while (!rest.empty() || first) {
        const auto semicolon = rest.find(';');
        const std::string part = Trim(rest.substr(0, semicolon));
        rest =
            semicolon == std::string_view::npos ? std::string_view{} : rest.substr(semicolon + 1);
        if (first) {
            contentType_ = part;
            first = false;
            continue;
        }
        // Parameters other than the charset stay with the type: "text/html; charset=utf-8; a=b"
        // leaves "text/html; a=b" and "utf-8".
        const auto eq = part.find('=');
        if (eq != std::string::npos && EqualsIgnoreAsciiCase(Trim(part.substr(0, eq)), "charset")) {
            charSet_ = Trim(std::string_view(part).substr(eq + 1));
        } else if (!part.empty()) {
            contentType_ += "; " + part;
        }
    }
    // Decided after the loop so that a charset given in any position wins; an empty "charset="
    // still gets the default.
    if (charSet_.empty() &&
        EqualsIgnoreAsciiCase(std::string_view(contentType_).substr(0, 5), "text/")) {
        charSet_ = "ISO-8859-1";
    }
}

std::string TIdHTTPResponseInfo::ContentTypeHeader() const {
    // Without a media type the charset is dropped too.
    if (contentType_.empty()) {
        return {};
    }
    return charSet_.empty() ? contentType_ : contentType_ + "; charset=" + charSet_;
}

}  // namespace velquor
