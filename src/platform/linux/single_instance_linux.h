#pragma once

#include "platform/linux/single_instance_paths.h"
#include "platform/single_instance.h"

namespace velquor {

// The named mark is an flock on "<name>.lock" in the user's private folder: the kernel drops
// it when the process ends however it ends. The hand-off is a connection to the topic's local
// socket in the same folder.
class LinuxSingleInstance final : public ISingleInstance {
public:
    LinuxSingleInstance() : LinuxSingleInstance(CurrentInstanceFolderPlaces()) {}
    explicit LinuxSingleInstance(InstanceFolderPlaces places) : places_(std::move(places)) {}

    NamedMutexResult CreateNamedMutex(const std::string& name) override;
    bool SendHandOff(const std::string& topic, std::string_view commandText) override;
    std::string ExecutablePath() override;

private:
    InstanceFolderPlaces places_;
};

}  // namespace velquor
