#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace velquor::testing {

// A program run with pipes on its standard input and output; it inherits the environment.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

    // The next line of its output; nothing when it ends its output first or the wait, which only
    // guards against a hang, runs out.
    std::optional<std::string> ReadLine(std::chrono::milliseconds wait = std::chrono::seconds(20));
    void CloseInput();
    void Kill(int signal);
    // Its exit code, or 128 + the signal that ended it.
    int Wait();

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffered_;
    bool reaped_ = false;
    int status_ = 0;
};

}  // namespace velquor::testing
