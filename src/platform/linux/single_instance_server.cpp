#include "platform/linux/single_instance_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/handoff_text.h"
#include "platform/linux/single_instance_socket.h"

namespace velquor {

namespace {

using Clock = std::chrono::steady_clock;

// A hand-off is a few bytes; these bound what a misbehaving client of the same user can cost.
constexpr std::size_t kMaxPending = 16;
constexpr auto kReadTimeout = std::chrono::seconds(5);

struct Pending {
    int fd = -1;
    std::string text;
    Clock::time_point deadline;
    bool done = false;     // drop it
    bool deliver = false;  // and hand its text on
};

enum class ReadResult { More, Complete, Drop };

ReadResult ReadSome(Pending& pending) {
    char buffer[4096];
    for (;;) {
        const auto got = read(pending.fd, buffer, sizeof buffer);
        if (got > 0) {
            const auto size = static_cast<std::size_t>(got);
            const auto* nul = static_cast<const char*>(std::memchr(buffer, '\0', size));
            const auto before = pending.text.size();
            pending.text.append(buffer, size);
            if (nul != nullptr) {
                return before + static_cast<std::size_t>(nul - buffer) > kMaxCommandText
                           ? ReadResult::Drop
                           : ReadResult::Complete;
            }
            if (pending.text.size() > kMaxCommandText) {
                return ReadResult::Drop;
            }
            continue;
        }
        if (got == 0) {
            // A client that ends without the NUL still meant what it sent; one that sent
            // nothing at all (a probe) handed nothing off.
            return pending.text.empty() ? ReadResult::Drop : ReadResult::Complete;
        }
        if (errno == EINTR) {
            continue;
        }
        return errno == EAGAIN || errno == EWOULDBLOCK ? ReadResult::More : ReadResult::Drop;
    }
}

std::atomic<unsigned> gTemporaryCounter{0};

}  // namespace

LinuxHandOffServer::~LinuxHandOffServer() {
    Stop();
}

bool LinuxHandOffServer::Start(const std::string& topic, Receiver receiver, std::string& whyNot) {
    if (thread_.joinable()) {
        whyNot = "the hand-off server runs already";
        return false;
    }
    const auto folder = PrivateInstanceFolderTelling(places_, whyNot);
    if (folder.empty()) {
        return false;
    }
    const auto path = HandOffSocketPath(folder, topic);
    // Bound under a temporary name and renamed into place, so that the topic's name always
    // leads to a live listener: a socket left behind by a crash is replaced in one step.
    const auto temporary = folder + "/.h" + std::to_string(getpid()) + "." +
                           std::to_string(gTemporaryCounter.fetch_add(1));
    sockaddr_un address{};
    socklen_t length = 0;
    if (path.empty() || !MakeSocketAddress(temporary, address, length)) {
        whyNot = "the private folder's path is too long for a local socket: " + folder;
        return false;
    }
    listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0) {
        whyNot = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    unlink(temporary.c_str());
    // Sticky before it takes the topic's name, so that the runtime folder's clean-up never
    // finds it without the bit (XDG Base Directory: sticky files are left alone).
    if (bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        chmod(temporary.c_str(), kStickyPrivateFile) != 0 || listen(listenFd_, 16) != 0 ||
        rename(temporary.c_str(), path.c_str()) != 0) {
        whyNot = path + ": " + std::strerror(errno);
        unlink(temporary.c_str());
        CloseAll();
        return false;
    }
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        socketDevice_ = st.st_dev;
        socketInode_ = st.st_ino;
    }
    socketPath_ = path;
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        whyNot = std::string("eventfd: ") + std::strerror(errno);
        CloseAll();
        return false;
    }
    receiver_ = std::move(receiver);
    thread_ = std::thread([this] { Run(); });
    return true;
}

void LinuxHandOffServer::Stop() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        while (write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    CloseAll();
}

void LinuxHandOffServer::CloseAll() {
    if (!socketPath_.empty()) {
        // Only our own socket: a newer instance may have taken the topic over meanwhile.
        struct stat st {};
        if (lstat(socketPath_.c_str(), &st) == 0 && st.st_dev == socketDevice_ &&
            st.st_ino == socketInode_) {
            unlink(socketPath_.c_str());
        }
        socketPath_.clear();
    }
    for (int* fd : {&listenFd_, &wakeFd_}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
}

void LinuxHandOffServer::Run() {
    std::vector<Pending> pending;
    std::vector<pollfd> fds;
    for (;;) {
        fds.clear();
        fds.push_back({wakeFd_, POLLIN, 0});
        fds.push_back(
            {listenFd_, static_cast<short>(pending.size() < kMaxPending ? POLLIN : 0), 0});
        auto timeout = -1;
        const auto now = Clock::now();
        for (const auto& p : pending) {
            fds.push_back({p.fd, POLLIN, 0});
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(p.deadline - now).count();
            const auto ms = static_cast<int>(std::max<decltype(left)>(left, 0));
            timeout = timeout < 0 ? ms : std::min(timeout, ms);
        }
        if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
            break;
        }
        if (fds[0].revents != 0) {
            break;
        }

        const auto later = Clock::now();
        for (std::size_t i = 0; i < pending.size(); ++i) {
            auto& p = pending[i];
            if (fds[i + 2].revents != 0) {
                const auto result = ReadSome(p);
                p.done = result != ReadResult::More;
                p.deliver = result == ReadResult::Complete;
            }
            if (!p.done && later >= p.deadline) {
                p.done = true;
            }
        }
        if ((fds[1].revents & POLLIN) != 0) {
            for (;;) {
                const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd < 0) {
                    break;
                }
                // Only this user may hand off; anyone else is closed on unread.
                const auto peer = PeerUid(fd);
                if (!peer || *peer != places_.uid || pending.size() >= kMaxPending) {
                    close(fd);
                    continue;
                }
                pending.push_back({fd, std::string(), later + kReadTimeout, false, false});
            }
        }

        for (auto& p : pending) {
            if (!p.done) {
                continue;
            }
            close(p.fd);
            p.fd = -1;
            if (p.deliver && receiver_) {
                try {
                    receiver_(SplitCommandText(p.text));
                } catch (...) {
                    // A failing receiver costs this one hand-off, never the server.
                }
            }
        }
        std::erase_if(pending, [](const Pending& p) { return p.fd < 0; });
    }
    for (const auto& p : pending) {
        close(p.fd);
    }
}

}  // namespace velquor
