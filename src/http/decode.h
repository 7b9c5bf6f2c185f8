#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velquor {

// The path of a raw request target: cut at "?", "\" before "#" becomes "/", "#..." dropped,
// %XX and %uXXXX decoded (malformed escapes dropped), the bytes read as UTF-8.
std::string DecodeDocument(std::string_view rawTarget);

// The query string of a raw request target (empty when it has no "?").
std::string_view QueryOf(std::string_view rawTarget);

// Parameter items from a query string, or from a form body followed by the query string:
// split at "&", "+" becomes a space, %XX gives U+0000..U+00FF.
std::vector<std::string> DecodeParams(std::string_view text);

// True for the methods that reach the handler (GET, HEAD, POST in any letter case).
bool IsHandledMethod(std::string_view method);

}  // namespace velquor
