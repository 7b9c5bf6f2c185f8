#include <QApplication>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "api/input_api.h"
#include "common/address.h"
#include "common/cmdline.h"
#include "common/mutex_check.h"
#include "http/dispatcher.h"
#include "http/server/beast_server.h"
#include "platform/factory.h"
#include "platform/host_name.h"
#include "platform/linux/power_events_logind.h"
#include "platform/process.h"
#include "platform/single_instance.h"
#include "ui/desktop_shell.h"
#include "ui/icons.h"

int main(int argc, char** argv) {
    using namespace velquor;
    SetProcessArguments(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));

    // A second start hands over to the running instance, which shows its QR window, and ends.
    TMutexCheck guard("Morvantis_Velquor");
    if (guard.AlreadyExists()) {
        guard.PostStringDDE("Velquor", "Velquor", "");
        return 0;
    }

    // Before the toolkit: without an X display there is nothing to drive, and one clear line
    // says so instead of the toolkit's abort.
    std::string whyNoInput;
    auto input = CreatePlatformInput(whyNoInput);
    if (!input) {
        std::cerr << "velquor: " << whyNoInput << "\n";
        return 1;
    }
    auto addresses = CreatePlatformLocalAddresses();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velquor"));
    QApplication::setWindowIcon(AppIcon());
    // Closing the QR window or a dialog must not end a program that lives in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    DesktopShell shell(*addresses, {CmdLineParamExists("/debug"), CmdLineParamExists("/noqr"),
                                    PortFromOption(GetCmdLineInt("/port", 80))});
    InputApi api(*input, shell.QrWindow());
    RequestDispatcher dispatcher(ExecutableFolder(), api, shell.QrWindow(), shell.Log(),
                                 LocalHostName());
    BeastServerOptions serverOptions;
    serverOptions.reportError = [&shell](const std::string& text) {
        if (shell.Log().GateOpen()) {
            shell.Log().WriteLog(text);
        }
    };
    BeastHttpServer server(dispatcher, serverOptions);
    LogindPowerEvents powerEvents;

    auto handOff = CreatePlatformHandOffServer();
    std::string whyNoHandOff;
    if (!handOff->Start(
            "Velquor", [&shell](std::vector<std::string>) { shell.PostHandOff(); }, whyNoHandOff)) {
        std::cerr << "velquor: " << whyNoHandOff << "\n";
    }
    const int exitCode = shell.Run(server, &powerEvents);
    handOff->Stop();
    return exitCode;
}
