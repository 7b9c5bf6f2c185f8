// The Qt front end's entry points: the application object and the desktop shell.
#include <QApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "common/fatal_exit.h"
#include "common/program_message.h"
#include "ui/icons.h"
#include "ui/qt_desktop_shell.h"

namespace velquor {
namespace {

QtMessageHandler g_nextMessageHandler = nullptr;

// When its X connection breaks, Qt's X11 plugin warns and calls exit() on the UI thread (its
// Wayland plugin warns and exits too), while the input thread may be ending the program for its
// own connection: two exits racing through destructors that still talk to the dead server
// crash. Both ways out go through one exit that runs none of them.
void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("The X11 connection broke"))) {
        FatalExitOnce(ProgramMessage("the X server is gone"));
    }
    // The same for Qt's Wayland plugin; the input's own connection says it in the same words.
    if (message.startsWith(QLatin1String("The Wayland connection broke"))) {
        FatalExitOnce(ProgramMessage("the Wayland compositor is gone"));
    }
    if (g_nextMessageHandler != nullptr) {
        g_nextMessageHandler(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    }
}

class QtToolkit final : public IToolkit {
public:
    QtToolkit(int& argc, char** argv) : app_(argc, argv) {
        QApplication::setApplicationName(QStringLiteral("Velquor"));
        QApplication::setWindowIcon(AppIcon());
        // Closing the QR window or a dialog must not end a program that lives in the tray.
        QApplication::setQuitOnLastWindowClosed(false);
    }

private:
    QApplication app_;
};

}  // namespace

std::unique_ptr<IToolkit> StartToolkit(int& argc, char** argv) {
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
    return std::make_unique<QtToolkit>(argc, argv);
}

std::unique_ptr<DesktopSession> CreateDesktopShell(ILocalAddresses& addresses,
                                                   DesktopSession::Options options) {
    return std::make_unique<QtDesktopShell>(addresses, options);
}

}  // namespace velquor
