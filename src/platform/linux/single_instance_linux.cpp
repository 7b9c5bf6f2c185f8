#include "platform/linux/single_instance_linux.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/linux/single_instance_socket.h"

namespace velquor {

namespace {

// A receiver that takes the connection but never reads must not hold a second start for long.
constexpr int kSendTimeoutMs = 2000;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool SendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const auto sent = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            data.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd writable{fd, POLLOUT, 0};
            if (poll(&writable, 1, kSendTimeoutMs) > 0) {
                continue;
            }
        }
        return false;
    }
    return true;
}

}  // namespace

NamedMutexResult LinuxSingleInstance::CreateNamedMutex(const std::string& name) {
    std::string whyNot;
    const auto folder = PrivateInstanceFolderTelling(places_, whyNot);
    if (folder.empty() || name.empty()) {
        return NamedMutexResult::Failed;
    }
    const auto path = LockFilePath(folder, name);
    // Close-on-exec: a child the program starts must not keep the mark alive after a crash.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0) {
        return NamedMutexResult::Failed;
    }
    // The sticky bit exempts the file from the clean-up of the runtime folder (XDG Base
    // Directory), which would otherwise let a second instance start beside this one.
    fchmod(fd, kStickyPrivateFile);
    int rc = 0;
    do {
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        // Deliberately never closed: the lock must outlive the guard object and last exactly as
        // long as the process.
        return NamedMutexResult::Created;
    }
    const int error = errno;
    close(fd);
    return error == EWOULDBLOCK ? NamedMutexResult::AlreadyExists : NamedMutexResult::Failed;
}

bool LinuxSingleInstance::SendHandOff(const std::string& topic, std::string_view commandText) {
    std::string whyNot;
    const auto folder = PrivateInstanceFolderTelling(places_, whyNot);
    if (folder.empty()) {
        return false;
    }
    sockaddr_un address{};
    socklen_t length = 0;
    if (!MakeSocketAddress(HandOffSocketPath(folder, topic), address, length)) {
        return false;
    }
    // Non-blocking, so that a receiver whose queue is full makes the connect fail at once
    // instead of holding the second start.
    FileDescriptor socketFd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socketFd.get() < 0) {
        return false;
    }
    int rc = 0;
    do {
        rc = connect(socketFd.get(), reinterpret_cast<const sockaddr*>(&address), length);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        return false;
    }
    // The folder is private already; this also keeps the text from a listener that another
    // user (root, say) placed there.
    const auto peer = PeerUid(socketFd.get());
    if (!peer || *peer != places_.uid) {
        return false;
    }
    if (!SendAll(socketFd.get(), commandText)) {
        return false;
    }
    shutdown(socketFd.get(), SHUT_WR);
    return true;
}

std::string LinuxSingleInstance::ExecutablePath() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

}  // namespace velquor
