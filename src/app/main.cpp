#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "api/input_api.h"
#include "common/address.h"
#include "common/cmdline.h"
#include "common/stderr_log.h"
#include "http/dispatcher.h"
#include "http/server/beast_server.h"
#include "platform/factory.h"
#include "platform/process.h"

namespace {

// No QR window exists in the console program: its requests are logged and change nothing.
class NoQrWindow final : public velquor::IQrWindowControl {
public:
    velquor::QrGeometry CurrentGeometry() const override { return {}; }
    void Apply(const velquor::TQrFormSync&) override {}
    void CloseIfVisible() override {}
};

}  // namespace

int main(int argc, char** argv) {
    using namespace velquor;
    SetProcessArguments(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));

    // Blocked before any thread starts, so that only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::string whyNoInput;
    auto input = CreatePlatformInput(whyNoInput);
    if (!input) {
        std::cerr << "velquor: " << whyNoInput << "\n";
        return 1;
    }
    auto addresses = CreatePlatformLocalAddresses();

    StderrLog log(CmdLineParamExists("/debug"));
    NoQrWindow qrWindow;
    InputApi api(*input, qrWindow);
    RequestDispatcher dispatcher(ExecutableFolder(), api, qrWindow, log);
    BeastHttpServer server(dispatcher);

    const std::uint16_t port = PortFromOption(GetCmdLineInt("/port", 80));
    try {
        server.Activate(port);
    } catch (const std::exception&) {
        std::cerr << "Could not start the http server.\nport=" << port << "\n";
        return 1;
    }
    log.WriteLog("Start HttpServer Port=" + std::to_string(port));

    std::vector<std::string> privateAddresses;
    try {
        privateAddresses = PrivateAddresses(addresses->IPv4Addresses());
    } catch (const std::exception& e) {
        std::cerr << "velquor: cannot list the network addresses: " << e.what() << "\n";
    }
    if (privateAddresses.empty()) {
        std::cout << "No private network address found; on this computer open "
                  << BuildUrl("127.0.0.1", port) << std::endl;
    } else {
        std::cout << "Open " << BuildUrl(privateAddresses.front(), port)
                  << " on your phone (same network)" << std::endl;
    }

    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.Deactivate();
    log.WriteLog("Stop HttpServer");
    return 0;
}
