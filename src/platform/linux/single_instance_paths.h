#pragma once

#include <sys/types.h>
#include <string>
#include <string_view>

namespace velquor {

// Where the guard's lock files and the hand-off sockets live: a folder that only this user can
// reach, so that no one else can plant a file or a socket there.
struct InstanceFolderPlaces {
    // $XDG_RUNTIME_DIR: per session, private, emptied at log-out. Used when it checks out.
    std::string runtimeDir;
    // Otherwise "<fallbackParent>/velquor-<uid>", made with mode 0700 and checked afterwards.
    std::string fallbackParent = "/tmp";
    uid_t uid = 0;
};

// The places of this process: its environment and its effective user.
InstanceFolderPlaces CurrentInstanceFolderPlaces();

// The private folder, created when missing; empty with a one-line reason when no safe one exists.
std::string PrivateInstanceFolder(const InstanceFolderPlaces& places, std::string& whyNot);

// A folder counts as private when it is a real folder (not a link), owned by `uid`, and closed
// to group and others.
bool IsPrivateFolder(const std::string& path, uid_t uid, std::string& whyNot);

// File names within the private folder. Any name maps to one file name of at most `maxLength`
// bytes: "/", "%", control characters and a leading "." are percent-encoded, and a name that
// is still too long keeps its start and gets a hash of the whole behind it.
std::string InstanceFileName(std::string_view name, std::string_view suffix, std::size_t maxLength);

// The lock file of a mutex name (names differing in letter case are different mutexes).
std::string LockFilePath(const std::string& folder, std::string_view mutexName);

// The hand-off socket of a topic (topics differ in more than A-Z letter case). Empty when the
// folder's path leaves no room in a socket address.
std::string HandOffSocketPath(const std::string& folder, std::string_view topic);

}  // namespace velquor
