#include "ui/qt_desktop_shell.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMetaObject>
#include <QSystemTrayIcon>

#include "ui/hide_form.h"
#include "ui/qr_code_form.h"
#include "ui/stop_signals.h"

namespace velquor {

QtDesktopShell::QtDesktopShell(ILocalAddresses& addresses, Options options)
    : DesktopSession(*this, sync_, addresses, options) {
    dialogs_.showMainForm = options.debugMode;
    dialogs_.snapSetting = NoSnapSetting();

    hideForm_ = std::make_unique<THideForm>(
        sync_, TitleAddress(), options.debugMode,
        THideForm::Handlers{[this] { UserAsksForUrl(); }, [this] { ShowAbout(); },
                            [this] { RequestExit(0); }, [this] { PairingItems().RequireClicked(); },
                            [this] { PairingItems().NewKeyClicked(); }});
    qrForm_ = std::make_unique<TQrCodeForm>(sync_, [this] { return Url(); });
    qrForm_->SetLocalUrlSource([this] { return LocalUrl(); });
    hideForm_->SetQrWindow(qrForm_.get());
    SetWindows(*hideForm_, *qrForm_);
    GiveTheQrWindowAMenu();

    startupTimer_.setSingleShot(true);
    QObject::connect(&startupTimer_, &QTimer::timeout, [this] { StartupTimer1Timer(); });
    stopSignals_ = std::make_unique<StopSignals>([this] { hideForm_->pop_Exit1Click(); },
                                                 options.releaseInput);
}

// Without a tray (stock GNOME Shell has none) the QR window is all the user sees of the program:
// a right click on it offers what the tray's menu would, so the program can still be left or
// asked for its version. Where a tray shows later, its menu takes over.
void QtDesktopShell::GiveTheQrWindowAMenu() {
    auto* menu = new QMenu(qrForm_.get());
    menu->setObjectName(QStringLiteral("pop_QrWindow"));
    QAction* about = menu->addAction(QStringLiteral("&About..."));
    QAction* exit = menu->addAction(QStringLiteral("&Exit"));
    QObject::connect(about, &QAction::triggered, [this] { ShowAbout(); });
    QObject::connect(exit, &QAction::triggered, [this] { hideForm_->pop_Exit1Click(); });
    qrForm_->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(qrForm_.get(), &QWidget::customContextMenuRequested,
                     [this, menu](const QPoint& at) {
                         if (!QSystemTrayIcon::isSystemTrayAvailable()) {
                             menu->popup(qrForm_->mapToGlobal(at));
                         }
                     });
}

QtDesktopShell::~QtDesktopShell() {
    EndSession();
}

void QtDesktopShell::ShowMainWindow() {
    hideForm_->show();
}

void QtDesktopShell::MainWindowCreated() {
    dialogs_.mainForm = hideForm_.get();
}

void QtDesktopShell::ArmStartupTimer(int intervalMs) {
    if (!startupTimer_.isActive()) {
        startupTimer_.start(intervalMs);
    }
}

void QtDesktopShell::StopStartupTimer() {
    startupTimer_.stop();
}

void QtDesktopShell::ShowMessageDlg(const std::string& text, TMsgDlgType type) {
    MessageDlgCenter(text, type, ButtonBit(TMsgDlgBtn::mbOK), nullptr, dialogs_);
}

void QtDesktopShell::RaiseMessageDlg() {
    BringMessageDlgToFront();
}

void QtDesktopShell::QuitLoop(int exitCode) {
    // Queued, so that a request made before the loop runs ends it at its first turn.
    QMetaObject::invokeMethod(
        qApp, [exitCode] { QCoreApplication::exit(exitCode); }, Qt::QueuedConnection);
}

void QtDesktopShell::RunLoop() {
    QApplication::exec();
    stopSignals_.reset();
}

}  // namespace velquor
