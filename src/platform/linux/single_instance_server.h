#pragma once

#include <sys/types.h>

#include <string>
#include <thread>

#include "platform/linux/single_instance_paths.h"
#include "platform/single_instance.h"

namespace velquor {

// Listens on the topic's local socket in the user's private folder, on a thread of its own.
// Connections from another user are closed unread; a connection that stays silent does not hold
// up the others.
class LinuxHandOffServer final : public IHandOffServer {
public:
    LinuxHandOffServer() : LinuxHandOffServer(CurrentInstanceFolderPlaces()) {}
    explicit LinuxHandOffServer(InstanceFolderPlaces places) : places_(std::move(places)) {}
    ~LinuxHandOffServer() override;

    LinuxHandOffServer(const LinuxHandOffServer&) = delete;
    LinuxHandOffServer& operator=(const LinuxHandOffServer&) = delete;

    bool Start(const std::string& topic, Receiver receiver, std::string& whyNot) override;
    void Stop() override;

    // Where it listens while started.
    const std::string& SocketPath() const { return socketPath_; }

private:
    void Run();
    void CloseAll();

    InstanceFolderPlaces places_;
    Receiver receiver_;
    std::string socketPath_;
    dev_t socketDevice_ = 0;
    ino_t socketInode_ = 0;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    std::thread thread_;
};

}  // namespace velquor
