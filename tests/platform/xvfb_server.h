#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace velquor::test {

// A private Xvfb for one test process, on a display number the server picks itself, so that
// tests running in parallel never share a pointer or a keymap. Throws std::runtime_error (with
// the server's own output) when it cannot be started: a test without its display must fail.
class XvfbServer {
public:
    explicit XvfbServer(const std::vector<std::string>& extraArguments = {});
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N", for XOpenDisplay and DISPLAY.
    const std::string& DisplayName() const { return displayName_; }

    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 800;

private:
    void Stop();

    pid_t pid_ = -1;
    std::string displayName_;
    std::string logPath_;
};

}  // namespace velquor::test
