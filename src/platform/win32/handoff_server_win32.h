#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/single_instance.h"

namespace velquor {

// A DDE server on a thread of its own, with its own message loop: it registers the executable's
// service name and accepts conversations on the topic, both when a client names the service or
// no service at all (for which the system first asks it with a wildcard connect). One per
// process: DDE's callback carries no context.
class Win32HandOffServer final : public IHandOffServer {
public:
    Win32HandOffServer();
    ~Win32HandOffServer() override;
    bool Start(const std::string& topic, Receiver receiver, std::string& whyNot) override;
    void Stop() override;

private:
    struct Running;
    static void Serve(Running& running);

    std::unique_ptr<Running> running_;
    std::thread thread_;
};

// The execute text's lines. Unicode servers get UTF-16 from every client; a text that is not
// UTF-16 (an odd length, or a first unit that is not one character) is read as ANSI. Nothing
// when the text before its NUL is longer than the hand-off limit, counted in the units it came
// in (UTF-16 units or ANSI bytes).
std::optional<std::vector<std::string>> LinesOfExecuteData(const unsigned char* data,
                                                           std::size_t size);

}  // namespace velquor
