#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <string>
#include <string_view>

namespace velquor {

// Where the guard's lock files and the hand-off sockets live: a folder that only this user can
// reach, so that no one else can plant a file or a socket there. Every process of the user must
// arrive at the same folder, also under `sudo -u`, `su` or a shell without a session, so the
// choice rests on the user id and never on the session's environment.
struct InstanceFolderPlaces {
    // $VELQUOR_INSTANCE_DIR: a folder of the user's choice for an instance kept apart on purpose.
    // Used as it is when it checks out (created when missing); else passed over, with the reason.
    std::string chosenDir;
    // Otherwise "<runtimeBase>/<uid>/velquor": the folder that logind makes for the user and
    // keeps for as long as any session of the user lasts.
    std::string runtimeBase = "/run/user";
    // Otherwise "<fallbackParent>/velquor-<uid>", made with mode 0700 and checked afterwards.
    std::string fallbackParent = "/tmp";
    uid_t uid = 0;
};

// The places of this process: $VELQUOR_INSTANCE_DIR and its effective user.
InstanceFolderPlaces CurrentInstanceFolderPlaces();

// The private folder, created when missing; empty with a one-line reason when no safe one exists.
// A chosen folder that was passed over leaves its reason in `whyNot` beside a usable result.
std::string PrivateInstanceFolder(const InstanceFolderPlaces& places, std::string& whyNot);

// PrivateInstanceFolder that also says on stderr, once per process and reason, why the chosen
// folder was passed over: the user asked for it and should learn that it was not taken.
std::string PrivateInstanceFolderTelling(const InstanceFolderPlaces& places, std::string& whyNot);

// A folder counts as private when it is a real folder (not a link), owned by `uid`, and closed
// to group and others.
bool IsPrivateFolder(const std::string& path, uid_t uid, std::string& whyNot);

// File names within the private folder. Any name maps to one file name of at most `maxLength`
// bytes: "/", "%", control characters and a leading "." are percent-encoded, and a name that
// is still too long keeps its start and gets a hash of the whole behind it.
std::string InstanceFileName(std::string_view name, std::string_view suffix, std::size_t maxLength);

// The mode of the lock files and the sockets: the user's alone, and sticky, which keeps the
// runtime folder's periodic clean-up away from them.
constexpr mode_t kStickyPrivateFile = S_ISVTX | S_IRUSR | S_IWUSR;

// The lock file of a mutex name (names differing in letter case are different mutexes).
std::string LockFilePath(const std::string& folder, std::string_view mutexName);

// The hand-off socket of a topic (topics differ in more than A-Z letter case). Empty when the
// folder's path leaves no room in a socket address.
std::string HandOffSocketPath(const std::string& folder, std::string_view topic);

}  // namespace velquor
