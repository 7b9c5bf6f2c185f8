// The program's request path without a desktop: the HTTP server, the real dispatcher and input
// API, with input that goes nowhere and a log that is closed. Prints "port N" once it listens
// and serves until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "api/input_api.h"
#include "common/log.h"
#include "http/dispatcher.h"
#include "http/server/http_server.h"
#include "platform/input.h"
#include "service/input_queue.h"
#include "support/null_input.h"

namespace {

using namespace velquor;

class NoQrWindow final : public IQrWindowControl {
public:
    QrGeometry CurrentGeometry() const override { return {}; }
    void Apply(const TQrFormSync&) override {}
    void CloseIfVisible() override {}
    void CloseSoonIfVisible() override {}
};

class ClosedLog final : public ILog {
public:
    bool GateOpen() const override { return false; }
    void WriteLog(const std::string&) override {}
};

}  // namespace

int main(int argc, char** argv) {
    std::uint16_t port = 0;
    HttpServerOptions options;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--port") == 0) {
            port = static_cast<std::uint16_t>(std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--io-threads") == 0) {
            options.ioThreads = static_cast<unsigned>(std::atoi(argv[i + 1]));
        }
    }
    // Blocked before any thread starts, so that only sigwait below receives them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    testing::NullInput input;
    NoQrWindow qrWindow;
    ClosedLog log;
    InputQueue inputQueue(input);
    InputApi api(inputQueue, qrWindow);
    RequestDispatcher dispatcher(std::filesystem::temp_directory_path(), api, qrWindow, log, "");
    HttpServer server(dispatcher, options);
    server.Activate(port);
    std::printf("port %u\n", static_cast<unsigned>(server.BoundPort()));
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stop, &signal);
    server.Deactivate();
    return 0;
}
