/*
 * Wraps the decimal status in a minimal HTML page; only digits go in, so nothing needs escaping.
 */
#include "http/error_page.h"

namespace velquor {

std::string ErrorPage(int status) {
    std::string page =
        "<html><head><meta name=\"robots\" content=\"noindex, nofollow\" /></head><body>";
    page += std::to_string(status);
    page += "</body></html>";
    return page;
}

}  // namespace velquor
