#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace velquor {

class ISingleInstance;

// One instance per user session: the guard takes a named mark that a second start sees, and
// the second start hands a few lines of text to the running instance and ends.
class TMutexCheck {
public:
    // An empty name stands for the executable's full path with every "/" turned into "_".
    // The system's services come from the caller (the platform factory's in the program).
    TMutexCheck(std::string_view mutexStr, std::unique_ptr<ISingleInstance> platform);
    // Leaves the mark taken: only the end of the process gives it back.
    ~TMutexCheck();

    TMutexCheck(const TMutexCheck&) = delete;
    TMutexCheck& operator=(const TMutexCheck&) = delete;

    // True when another process of this user session held the name first. A name that could be
    // neither taken nor checked counts as no other instance running.
    bool AlreadyExists() const { return alreadyExists_; }
    const std::string& MutexName() const { return mutexName_; }

    // The client side of the hand-off. The request names the topic alone, so any instance that
    // answers it receives the lines whatever its executable is called; `ddeService` is not sent.
    // True when the text was handed over; the running instance is not waited for.
    bool PostListDDE(std::string_view ddeService, std::string_view ddeTopic,
                     std::span<const std::string> postList);
    bool PostStringDDE(std::string_view ddeService, std::string_view ddeTopic,
                       std::string_view postStr);
    // The program's arguments after its name as lines; false without connecting when there are
    // none.
    bool PostParamDDE(std::string_view ddeService, std::string_view ddeTopic);

private:
    std::unique_ptr<ISingleInstance> platform_;
    std::string mutexName_;
    bool alreadyExists_ = false;
};

}  // namespace velquor
