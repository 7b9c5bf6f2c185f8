// The Windows program: the same start-up as on Linux, with the Win32 front end.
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
#include "platform/process.h"
#include "platform/single_instance.h"
#include "platform/win32/command_line.h"
#include "platform/win32/power_events_win32.h"
#include "service/input_queue.h"
#include "ui/win32/desktop_shell_win32.h"

int main() {
    using namespace velquor;
    SetProcessArguments(ProcessArgumentsFromSystem());

    // A second start hands over to the running instance, which shows its QR window, and ends.
    TMutexCheck guard("Morvantis_Velquor");
    if (guard.AlreadyExists()) {
        guard.PostStringDDE("Velquor", "Velquor", "");
        return 0;
    }

    std::string whyNoInput;
    auto input = CreatePlatformInput(whyNoInput);
    auto addresses = CreatePlatformLocalAddresses();

    Win32DesktopShell shell(*addresses, {CmdLineParamExists("/debug"), CmdLineParamExists("/noqr"),
                                         PortFromOption(GetCmdLineInt("/port", 80))});
    // Injects the input off the connection threads, in order, one request after another.
    InputQueue inputQueue(*input);
    InputApi api(inputQueue, shell.QrWindow());
    RequestDispatcher dispatcher(ExecutableFolder(), api, shell.QrWindow(), shell.Log(),
                                 LocalHostName());
    BeastServerOptions serverOptions;
    serverOptions.reportError = [&shell](const std::string& text) {
        if (shell.Log().GateOpen()) {
            shell.Log().WriteLog(text);
        }
    };
    BeastHttpServer server(dispatcher, serverOptions);
    Win32PowerEvents powerEvents;

    auto handOff = CreatePlatformHandOffServer();
    std::string whyNoHandOff;
    handOff->Start(
        "Velquor", [&shell](std::vector<std::string>) { shell.PostHandOff(); }, whyNoHandOff);
    const int exitCode = shell.Run(server, &powerEvents);
    handOff->Stop();
    return exitCode;
}
