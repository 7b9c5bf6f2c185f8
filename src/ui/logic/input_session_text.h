#pragma once

#include <string>

#include "platform/input_session.h"

namespace velquor {

// One sentence for the user: what is missing and what to do.
std::string InputSessionProblemText(const InputSessionProblem& problem);
// One line for the log: who ended the session.
std::string InputSessionEndText(InputSessionEnd end);

}  // namespace velquor
