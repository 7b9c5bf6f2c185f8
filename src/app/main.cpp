// The program: a second start hands over and ends; the first wires the server, the input and the
// desktop front end together and runs until the user ends it.
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "api/input_api.h"
#include "api/pairing_key.h"
#include "common/address.h"
#include "common/cmdline.h"
#include "common/program_message.h"
#include "http/dispatcher.h"
#include "http/server/http_server.h"
#include "platform/durable_file.h"
#include "platform/factory.h"
#include "platform/host_name.h"
#include "platform/input_release.h"
#include "platform/input_session.h"
#include "platform/mutex_check.h"
#include "platform/process.h"
#include "platform/secure_random.h"
#include "platform/settings_location.h"
#include "platform/single_instance.h"
#include "service/input_queue.h"
#include "ui/logic/connection_address.h"
#include "ui/logic/desktop_session.h"
#include "ui/logic/input_session_text.h"

int main(int argc, char** argv) {
    using namespace velquor;
    SetProcessArguments(PlatformProcessArguments(argc, argv));

    // A second start hands over to the running instance, which shows its QR window, and ends.
    TMutexCheck guard("Morvantis_Velquor", CreatePlatformSingleInstance());
    if (guard.AlreadyExists()) {
        guard.PostStringDDE("Velquor", "Velquor", "");
        return 0;
    }

    // Before the toolkit: without a desktop to drive there is nothing to do, and one clear line
    // says so instead of the toolkit's abort.
    std::string whyNoInput;
    std::string inputNote;
    auto input = CreatePlatformInput(whyNoInput, inputNote);
    if (!input) {
        TellUser(whyNoInput);
        return 1;
    }
    auto addresses = CreatePlatformLocalAddresses();

    // On unless the user turned it off in the tray menu. A key that cannot be kept still
    // protects this run.
    PairingKey pairing(SettingsFile(UserSettingsFile(), ReplaceFileDurably), SystemRandomBytes);
    const std::string pairingProblem = pairing.Load(CmdLineParamExists("/pair"));
    if (!pairingProblem.empty()) {
        TellUser(pairingProblem);
    }

    const auto toolkit = StartToolkit(argc, argv);
    // A phone that saved the page under this name finds the computer after its address changed.
    // Asked once the toolkit runs: Qt's D-Bus wants its application object.
    const std::uint16_t port = PortFromOption(GetCmdLineInt("/port", 80));
    const auto localName = CreatePlatformLocalName();
    std::string whyNoLocalName;
    std::string ipv4Address;
    try {
        ipv4Address = GetIpAddress(*addresses);
    } catch (const std::exception&) {
        // The name is still worth announcing; the URL says the rest.
    }
    const std::string dotLocal = localName->Announce(port, ipv4Address, whyNoLocalName);
    // What a stop signal gives back at once, before the rest of the stop.
    std::function<void()> releaseInput;
    if (auto* release = dynamic_cast<IInputRelease*>(input.get()); release != nullptr) {
        releaseInput = [release] { release->ReleaseAll(); };
    }
    const auto shell =
        CreateDesktopShell(*addresses, {CmdLineParamExists("/debug"), CmdLineParamExists("/noqr"),
                                        port, &pairing, releaseInput, dotLocal});
    // A backend that needs the user's permission gets it before the server starts: without it
    // the program could serve its page but move nothing.
    auto* inputSession = dynamic_cast<IInputSession*>(input.get());
    const auto writeLog = [&shell](const std::string& line) {
        TellUser(line);
        if (shell->Log().GateOpen()) {
            shell->Log().WriteLog(line);
        }
    };
    if (!pairingProblem.empty() && shell->Log().GateOpen()) {
        shell->Log().WriteLog(pairingProblem);
    }
    if (!inputNote.empty()) {
        writeLog(inputNote);
    }
    if (dotLocal.empty()) {
        writeLog(whyNoLocalName);
    }
    if (inputSession != nullptr) {
        InputSessionProblem problem;
        if (!inputSession->Open(problem)) {
            const std::string whyNoSession = InputSessionProblemText(problem);
            TellUser(whyNoSession);
            shell->ShowError(whyNoSession);
            return 1;
        }
        writeLog(inputSession->InputPath());
        inputSession->OnClosed([writeLog](InputSessionEnd why) {
            writeLog(InputSessionEndText(why) +
                     "; input requests are refused until Velquor is started again");
        });
    }
    // Only the user asks for a new session (a second start, the tray's URL), never a request
    // from the network, so no host can make the permission dialog come up again and again.
    const auto reopenInput = [inputSession, writeLog] {
        if (inputSession == nullptr || inputSession->IsOpen()) {
            return;
        }
        InputSessionProblem problem;
        if (inputSession->Open(problem)) {
            writeLog("a new remote desktop session is open");
            writeLog(inputSession->InputPath());
        } else {
            writeLog(InputSessionProblemText(problem));
        }
    };
    shell->OnUserAsksForUrl(reopenInput);

    // Injects the input off the connection threads: they never wait for the window system.
    InputQueue inputQueue(*input);
    InputApi api(inputQueue, shell->QrWindow(), &pairing);
    RequestDispatcher dispatcher(ExecutableFolder(), api, shell->QrWindow(), shell->Log(),
                                 LocalHostName(), dotLocal);
    HttpServerOptions serverOptions;
    serverOptions.reportError = [&shell](const std::string& text) {
        if (shell->Log().GateOpen()) {
            shell->Log().WriteLog(text);
        }
    };
    HttpServer server(dispatcher, serverOptions);
    const auto powerEvents = CreatePlatformPowerEvents();

    auto handOff = CreatePlatformHandOffServer();
    std::string whyNoHandOff;
    if (!handOff->Start(
            "Velquor",
            [&shell, reopenInput](std::vector<std::string>) {
                shell->PostHandOff();
                shell->PostToUi(reopenInput);
            },
            whyNoHandOff)) {
        TellUser(whyNoHandOff);
    }
    const int exitCode = shell->Run(server, powerEvents.get());
    handOff->Stop();
    return exitCode;
}
