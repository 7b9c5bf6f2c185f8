#include "platform/linux/local_addresses.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

namespace velquor {
namespace {

// Lowers this process's descriptor limit to nothing for one scope, which makes the kernel refuse
// the socket that listing the addresses needs.
class NoFreeDescriptors {
public:
    NoFreeDescriptors() {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit none = saved_;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_NOFILE, &none);
    }
    ~NoFreeDescriptors() { setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_{};
};

TEST(LinuxLocalAddresses, ThrowsWithTheSystemsReasonWhenItCannotList) {
    LinuxLocalAddresses addresses;
    std::exception_ptr thrown;
    {
        NoFreeDescriptors limit;
        try {
            addresses.IPv4Addresses();
        } catch (...) {
            // Looked at once the limit is lifted: sanitizers need descriptors of their own.
            thrown = std::current_exception();
        }
    }
    std::string message;
    try {
        if (thrown) {
            std::rethrow_exception(thrown);
        }
    } catch (const std::runtime_error& error) {
        message = error.what();
    }
    EXPECT_NE(message.find(std::strerror(EMFILE)), std::string::npos)
        << "expected a std::runtime_error naming the cause, got \"" << message << "\"";
}

}  // namespace
}  // namespace velquor
