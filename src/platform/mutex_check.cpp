/*
 * Takes a named mark in the constructor and remembers whether another process already had it. The
 * posting methods meet in PostListDDE, which packs the lines into one command text and gives it to
 * the platform object to send.
 */
#include "platform/mutex_check.h"

#include <algorithm>
#include <vector>

#include "common/cmdline.h"
#include "common/handoff_text.h"
#include "platform/single_instance.h"

namespace velquor {

TMutexCheck::TMutexCheck(std::string_view mutexStr, std::unique_ptr<ISingleInstance> platform)
    : platform_(std::move(platform)), mutexName_(mutexStr) {
    if (!platform_) {
        return;
    }
    if (mutexName_.empty()) {
        // With no name given, a path such as /usr/bin/app becomes _usr_bin_app.
        mutexName_ = platform_->ExecutablePath();
        std::replace(mutexName_.begin(), mutexName_.end(), '/', '_');
    }
    // Without even a path no mark is taken, and alreadyExists_ stays false.
    if (mutexName_.empty()) {
        return;
    }
    alreadyExists_ = platform_->CreateNamedMutex(mutexName_) == NamedMutexResult::AlreadyExists;
}

// Defined here, where ISingleInstance is a complete type, as deleting it through the unique_ptr
// requires.
TMutexCheck::~TMutexCheck() = default;

bool TMutexCheck::PostListDDE(std::string_view /*ddeService*/, std::string_view ddeTopic,
                              std::span<const std::string> postList) {
    if (!platform_) {
        return false;
    }
    return platform_->SendHandOff(std::string(ddeTopic), BuildCommandText(postList));
}

bool TMutexCheck::PostStringDDE(std::string_view ddeService, std::string_view ddeTopic,
                                std::string_view postStr) {
    const std::vector<std::string> lines{std::string(postStr)};
    return PostListDDE(ddeService, ddeTopic, lines);
}

bool TMutexCheck::PostParamDDE(std::string_view ddeService, std::string_view ddeTopic) {
    const auto args = ProcessArguments();
    if (args.empty()) {
        return false;
    }
    return PostListDDE(ddeService, ddeTopic, args);
}

}  // namespace velquor
