#pragma once

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "http/request.h"

namespace velquor {

// The standard reason phrase of a status code (Beast's table); "<unknown-status>" for codes
// without one.
std::string_view ReasonPhrase(int status);

// An IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"), independent of the process locale.
std::string FormatHttpDate(std::time_t utc);

// Remembers the date text of the current second: one request in thousands pays for formatting.
class HttpDateCache {
public:
    std::string_view Now();

private:
    std::time_t second_ = -1;
    std::string text_;
};

// Status line and headers of a one-request connection, ending with the blank line.
// The content type header is left out when `contentType` is empty.
void AppendResponseHead(std::string& out, int status, std::string_view contentType,
                        std::uint64_t contentLength, std::string_view date,
                        std::span<const std::pair<std::string, std::string>> extra = {});

// The bytes of ContentText in the response's charset: the program's strings are UTF-8, so an
// ISO-8859-1 response turns them into Latin-1 ("?" for what Latin-1 cannot hold).
std::string EncodedContentText(std::string text, std::string_view charSet);

}  // namespace velquor
