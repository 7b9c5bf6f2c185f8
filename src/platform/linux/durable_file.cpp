#include "platform/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velquor {

namespace {

std::string Reason(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

bool WriteAll(int fd, std::string_view contents) {
    while (!contents.empty()) {
        const ssize_t written = ::write(fd, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// O_EXCL with O_NOFOLLOW: whatever is at the name, a link included, makes the open fail rather
// than be written through. What was there is a leftover of a run that died mid-write, or planted:
// either way it goes, and the name is made afresh once more.
int CreateFresh(const std::string& name) {
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(name.c_str(), kFlags, S_IRUSR | S_IWUSR);
    if (fd < 0 && errno == EEXIST && ::unlink(name.c_str()) == 0) {
        fd = ::open(name.c_str(), kFlags, S_IRUSR | S_IWUSR);
    }
    return fd;
}

}  // namespace

bool ReplaceFileDurably(const std::filesystem::path& path, std::string_view contents,
                        std::string& whyNot) {
    const std::string target = path.string();
    const std::string temporary = target + ".new";
    const int fd = CreateFresh(temporary);
    if (fd < 0) {
        whyNot = Reason("cannot create " + temporary, errno);
        return false;
    }
    // The umask cannot have widened it, but a mode set at creation is only a request.
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    int error = errno;
    if (ok) {
        ok = WriteAll(fd, contents) && ::fsync(fd) == 0;
        error = errno;
    }
    // A failed close can be the write's own failure (a full disk on NFS): it counts.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        whyNot = Reason("cannot write " + temporary, error);
        return false;
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        error = errno;
        ::unlink(temporary.c_str());
        whyNot = Reason("cannot replace " + target, error);
        return false;
    }
    // The rename is in the folder's entries: until those reach the disk a power cut may bring
    // the old file back, or none.
    const std::string folder = path.has_parent_path() ? path.parent_path().string() : ".";
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0 || ::fsync(folderFd) != 0) {
        error = errno;
        if (folderFd >= 0) {
            ::close(folderFd);
        }
        whyNot = Reason("cannot make the change of " + target + " durable", error);
        return false;
    }
    ::close(folderFd);
    return true;
}

}  // namespace velquor
