#include <QApplication>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "api/input_api.h"
#include "common/address.h"
#include "common/cmdline.h"
#include "common/fatal_exit.h"
#include "common/mutex_check.h"
#include "http/dispatcher.h"
#include "http/server/beast_server.h"
#include "platform/factory.h"
#include "platform/host_name.h"
#include "platform/input_session.h"
#include "platform/linux/power_events_logind.h"
#include "platform/process.h"
#include "platform/single_instance.h"
#include "service/input_queue.h"
#include "ui/desktop_shell.h"
#include "ui/icons.h"
#include "ui/message_dlg.h"

namespace {

QtMessageHandler g_nextMessageHandler = nullptr;

// When its X connection breaks, Qt's X11 plugin warns and calls exit() on the UI thread, while
// the input thread may be ending the program for its own connection: two exits racing through
// destructors that still talk to the dead server crash. Both ways out go through one exit that
// runs none of them.
void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("The X11 connection broke"))) {
        velquor::FatalExitOnce("velquor: the X server is gone");
    }
    if (g_nextMessageHandler != nullptr) {
        g_nextMessageHandler(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    }
}

}  // namespace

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

    // A write to an X server that has gone raises SIGPIPE, which would end the program by a
    // signal before the broken connection reaches the one exit above. The HTTP server's own
    // writes never raise it.
    std::signal(SIGPIPE, SIG_IGN);
    g_nextMessageHandler = qInstallMessageHandler(OnQtMessage);

    // On a Wayland desktop with Xwayland, Qt on X11 can still place the QR window at the work
    // area's corner; without Xwayland, Qt's wayland platform leaves placement to the compositor.
    const char* display = std::getenv("DISPLAY");
    if (std::getenv("QT_QPA_PLATFORM") == nullptr && display != nullptr && display[0] != '\0') {
        setenv("QT_QPA_PLATFORM", "xcb", 0);
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velquor"));
    QApplication::setWindowIcon(AppIcon());
    // Closing the QR window or a dialog must not end a program that lives in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    DesktopShell shell(*addresses, {CmdLineParamExists("/debug"), CmdLineParamExists("/noqr"),
                                    PortFromOption(GetCmdLineInt("/port", 80))});
    // A backend that needs the user's permission gets it before the server starts: without it
    // the program could serve its page but move nothing.
    auto* inputSession = dynamic_cast<IInputSession*>(input.get());
    const auto writeLog = [&shell](const std::string& line) {
        std::cerr << "velquor: " << line << "\n";
        if (shell.Log().GateOpen()) {
            shell.Log().WriteLog(line);
        }
    };
    if (inputSession != nullptr) {
        std::string whyNoSession;
        if (!inputSession->Open(whyNoSession)) {
            std::cerr << "velquor: " << whyNoSession << "\n";
            MessageDlgCenter(whyNoSession, TMsgDlgType::mtError, ButtonBit(TMsgDlgBtn::mbOK),
                             nullptr, DialogContext{nullptr, false, NoSnapSetting()});
            return 1;
        }
        inputSession->OnClosed([writeLog](const std::string& why) {
            writeLog(why + "; input requests are refused until Velquor is started again");
        });
    }
    // Only the user asks for a new session (a second start, the tray's URL), never a request
    // from the network, so no host can make the permission dialog come up again and again.
    const auto reopenInput = [inputSession, writeLog] {
        if (inputSession == nullptr || inputSession->IsOpen()) {
            return;
        }
        std::string whyNot;
        if (inputSession->Open(whyNot)) {
            writeLog("a new remote desktop session is open");
        } else {
            writeLog(whyNot);
        }
    };

    shell.OnUserAsksForUrl(reopenInput);

    // Injects the input off the connection threads: they never wait for the X server.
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
    LogindPowerEvents powerEvents;

    auto handOff = CreatePlatformHandOffServer();
    std::string whyNoHandOff;
    if (!handOff->Start(
            "Velquor",
            [&shell, &app, reopenInput](std::vector<std::string>) {
                shell.PostHandOff();
                QMetaObject::invokeMethod(&app, reopenInput, Qt::QueuedConnection);
            },
            whyNoHandOff)) {
        std::cerr << "velquor: " << whyNoHandOff << "\n";
    }
    const int exitCode = shell.Run(server, &powerEvents);
    handOff->Stop();
    return exitCode;
}
