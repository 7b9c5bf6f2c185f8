#pragma once

#include <string>

namespace velquor {

// The body of every error answer: the status number alone, kept out of search engines.
std::string ErrorPage(int status);

}  // namespace velquor
