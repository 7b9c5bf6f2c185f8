/*
 * Runs Xvfb as a child process and learns from it which display it serves. The constructor finds
 * the executable, opens a temporary log file and a pipe, forks, and reads the display number from
 * the pipe before it sets the name. Stop, which the destructor also calls, ends the child and
 * removes the log.
 */
#include "xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velquor::test {

namespace {

// Xvfb writes its display number to this descriptor once it accepts connections.
constexpr int kDisplayFd = 3;
// Only a guard against a server that hangs before it is ready; it normally takes well under a
// second.
constexpr int kStartLimitMs = 30000;

// Searched before the fork, so that the child needs only execv with a ready path. An empty PATH
// entry means the current directory: "/usr/bin::/bin" tries "./Xvfb" second. An empty result means
// not found.
std::string FindOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Above the standard descriptors, whatever the test runner left open or closed.
int HighDescriptor(int fd) {
    // Numbers from 10 up stay clear of 1, 2 and 3, the dup2 targets in the child, so no dup2 there
    // overwrites a source still needed.
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    close(fd);
    return high;
}

}  // namespace

XvfbServer::XvfbServer(const std::vector<std::string>& extraArguments) {
    const std::string executable = FindOnPath("Xvfb");
    if (executable.empty()) {
        throw std::runtime_error("Xvfb is not installed (Debian package xvfb)");
    }
    char logTemplate[] = "/tmp/velquor-xvfb-XXXXXX";
    const int logFd = HighDescriptor(mkstemp(logTemplate));
    logPath_ = logTemplate;
    int pipeFds[2] = {-1, -1};
    if (logFd < 0 || pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("cannot prepare Xvfb: ") + std::strerror(errno));
    }
    const int readFd = HighDescriptor(pipeFds[0]);
    const int writeFd = HighDescriptor(pipeFds[1]);

    std::vector<std::string> arguments = {
        executable,  "-displayfd", std::to_string(kDisplayFd),
        "-screen",   "0",          std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24",
        "-nolisten", "tcp"};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    std::vector<char*> argv;
    // argv points into these strings, so arguments must stay unchanged until execv. Building both
    // here keeps allocation out of the child.
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    pid_ = fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls between fork and exec.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(logFd, STDOUT_FILENO);
        dup2(logFd, STDERR_FILENO);
        // dup2 leaves the copy without close-on-exec, so it survives execv while the high-numbered
        // descriptors close.
        dup2(writeFd, kDisplayFd);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(logFd);
    // With the parent's copy closed, a server that dies early ends the pipe, and the read below
    // returns 0 at once.
    close(writeFd);
    if (pid_ < 0) {
        close(readFd);
        throw std::runtime_error(std::string("cannot start Xvfb: ") + std::strerror(errno));
    }

    std::string number;
    bool complete = false;
    pollfd waitFor{readFd, POLLIN, 0};
    while (!complete && poll(&waitFor, 1, kStartLimitMs) > 0) {
        char c = 0;
        if (read(readFd, &c, 1) != 1) {
            break;
        }
        // "99\n" leads to display ":99"; a newline with no digits before it does not end the loop.
        if (c == '\n') {
            complete = !number.empty();
        } else {
            number += c;
        }
    }
    close(readFd);
    if (!complete) {
        Stop();
        throw std::runtime_error("Xvfb did not start; its output:\n" + ReadFile(logPath_));
    }
    displayName_ = ":" + number;
}

XvfbServer::~XvfbServer() {
    Stop();
}

void XvfbServer::Stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        // Cleared so that a second Stop cannot signal another process that has since got the same
        // id.
        pid_ = -1;
    }
    if (!logPath_.empty()) {
        unlink(logPath_.c_str());
        logPath_.clear();
    }
}

}  // namespace velquor::test
