#include "platform/linux/single_instance_paths.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "common/program_message.h"
#include "common/text.h"

namespace velquor {

namespace {

constexpr std::size_t kMaxFileName = 255;

std::string HexHash(std::string_view text) {
    // FNV-1a: only has to keep two long names apart, not to resist anyone.
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex(16, '0');
    for (std::size_t i = 16; i-- > 0;) {
        hex[i] = kDigits[hash & 0xF];
        hash >>= 4;
    }
    return hex;
}

std::string Encode(std::string_view name) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto u = static_cast<unsigned char>(name[i]);
        const bool encode = u < 0x20 || u == 0x7F || u == '/' || u == '%' || (i == 0 && u == '.');
        if (encode) {
            out += '%';
            out += kDigits[u >> 4];
            out += kDigits[u & 0xF];
        } else {
            out += static_cast<char>(u);
        }
    }
    return out;
}

std::string Join(const std::string& folder, const std::string& file) {
    return folder + "/" + file;
}

}  // namespace

InstanceFolderPlaces CurrentInstanceFolderPlaces() {
    InstanceFolderPlaces places;
    if (const char* chosen = std::getenv("VELQUOR_INSTANCE_DIR")) {
        places.chosenDir = chosen;
    }
    places.uid = geteuid();
    return places;
}

bool IsPrivateFolder(const std::string& path, uid_t uid, std::string& whyNot) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        whyNot = path + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        whyNot = path + " is a symbolic link";
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        whyNot = path + " is not a folder";
        return false;
    }
    if (st.st_uid != uid) {
        whyNot = path + " belongs to another user";
        return false;
    }
    if ((st.st_mode & 077) != 0) {
        whyNot = path + " is open to other users";
        return false;
    }
    return true;
}

std::string PrivateInstanceFolder(const InstanceFolderPlaces& places, std::string& whyNot) {
    // The candidates are tried in the same order by every process of the user, so two starts
    // with the same chosen folder (or none) always agree on the folder.
    std::string why;
    const auto makePrivate = [&](const std::string& folder) {
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            why = folder + ": " + std::strerror(errno);
            return false;
        }
        return IsPrivateFolder(folder, places.uid, why);
    };

    std::string passedOver;
    if (!places.chosenDir.empty()) {
        // A trailing "/" would make lstat follow a link in the chosen folder's place.
        auto chosen = places.chosenDir;
        while (chosen.size() > 1 && chosen.back() == '/') {
            chosen.pop_back();
        }
        if (chosen.front() != '/') {
            why = chosen + " is not an absolute path";
        } else if (makePrivate(chosen)) {
            whyNot.clear();
            return chosen;
        }
        passedOver = "VELQUOR_INSTANCE_DIR not used: " + why;
    }

    std::string reasons = passedOver.empty() ? std::string() : passedOver + "; ";
    // The runtime folder is made by the system, never by us: one that is missing or not the
    // user's alone is passed over as it is.
    const auto runtime = Join(places.runtimeBase, std::to_string(places.uid));
    if (IsPrivateFolder(runtime, places.uid, why)) {
        const auto folder = Join(runtime, "velquor");
        if (makePrivate(folder)) {
            whyNot = passedOver;
            return folder;
        }
    }
    reasons += why + "; ";
    // The fallback's parent is shared (/tmp): the folder is what must be ours, and a folder that
    // someone else made or linked there is refused rather than used.
    const auto folder = Join(places.fallbackParent, "velquor-" + std::to_string(places.uid));
    if (makePrivate(folder)) {
        whyNot = passedOver;
        return folder;
    }
    whyNot = "no private folder for the instance files: " + reasons + why;
    return std::string();
}

std::string PrivateInstanceFolderTelling(const InstanceFolderPlaces& places, std::string& whyNot) {
    auto folder = PrivateInstanceFolder(places, whyNot);
    if (!folder.empty() && !whyNot.empty()) {
        static std::mutex mutex;
        static std::set<std::string> told;
        const std::lock_guard<std::mutex> lock(mutex);
        if (told.insert(whyNot).second) {
            TellUser(whyNot + "; using " + folder);
        }
    }
    return folder;
}

std::string InstanceFileName(std::string_view name, std::string_view suffix,
                             std::size_t maxLength) {
    auto encoded = Encode(name);
    if (encoded.size() + suffix.size() <= maxLength) {
        return encoded + std::string(suffix);
    }
    const std::size_t tail = 1 + 16 + suffix.size();
    if (maxLength < tail) {
        return std::string();
    }
    std::size_t keep = maxLength - tail;
    // Never cut an escape in half: the name would then look like a different one.
    for (std::size_t back = 1; back <= 2 && back <= keep; ++back) {
        if (encoded[keep - back] == '%') {
            keep -= back;
            break;
        }
    }
    return encoded.substr(0, keep) + "~" + HexHash(name) + std::string(suffix);
}

std::string LockFilePath(const std::string& folder, std::string_view mutexName) {
    const auto file = InstanceFileName(mutexName, ".lock", kMaxFileName);
    return file.empty() ? std::string() : Join(folder, file);
}

std::string HandOffSocketPath(const std::string& folder, std::string_view topic) {
    std::string folded(topic);
    for (auto& c : folded) {
        c = AsciiToLower(c);
    }
    constexpr std::size_t kSunPath = sizeof(sockaddr_un{}.sun_path) - 1;  // room for the NUL
    if (folder.size() + 1 >= kSunPath) {
        return std::string();
    }
    const auto file = InstanceFileName(folded, ".handoff", kSunPath - folder.size() - 1);
    return file.empty() ? std::string() : Join(folder, file);
}

}  // namespace velquor
