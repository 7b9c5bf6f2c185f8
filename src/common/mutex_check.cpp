/*
 * Checks through a named mutex whether another instance runs, and sends text to it. The
 * constructor makes the check once and stores the answer; the posting methods all end in
 * PostListDDE, which builds the command text and passes it to the platform. Without a platform
 * object no check is made and posting returns false.
 */
#include "common/mutex_check.h"

#include <algorithm>
#include <vector>

#include "common/cmdline.h"
#include "common/handoff_text.h"
#include "platform/single_instance.h"

namespace velquor {

TMutexCheck::TMutexCheck(std::string_view mutexStr, std::unique_ptr<ISingleInstance> platform)
    : FPlatform(std::move(platform)), FMutexName(mutexStr) {
    if (!FPlatform) {
        return;
    }
    // With no name given, the executable's path serves as one, its slashes replaced: "/opt/app"
    // becomes "_opt_app".
    if (FMutexName.empty()) {
        FMutexName = FPlatform->ExecutablePath();
        std::replace(FMutexName.begin(), FMutexName.end(), '/', '_');
    }
    if (FMutexName.empty()) {
        return;
    }
    FAlreadyExists = FPlatform->CreateNamedMutex(FMutexName) == NamedMutexResult::AlreadyExists;
}

TMutexCheck::~TMutexCheck() = default;

bool TMutexCheck::PostListDDE(std::string_view /*ddeService*/, std::string_view ddeTopic,
                              std::span<const std::string> postList) {
    if (!FPlatform) {
        return false;
    }
    return FPlatform->SendHandOff(std::string(ddeTopic), BuildCommandText(postList));
}

bool TMutexCheck::PostStringDDE(std::string_view ddeService, std::string_view ddeTopic,
                                std::string_view postStr) {
    // An empty string still makes one empty line, so something is sent.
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
