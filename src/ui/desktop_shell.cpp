#include "ui/desktop_shell.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMetaObject>
#include <QSystemTrayIcon>

#include "ui/hide_form.h"
#include "ui/qr_code_form.h"
#include "ui/stop_signals.h"

namespace velquor {

DesktopShell::DesktopShell(ILocalAddresses& addresses, Options options)
    : DesktopSession(frontEnd_, sync_, addresses, options) {
    dialogs_.showMainForm = options.debugMode;
    dialogs_.snapSetting = NoSnapSetting();

    hideForm_ = std::make_unique<THideForm>(
        sync_, TitleAddress(), options.debugMode,
        THideForm::Handlers{[this] { UserAsksForUrl(); }, [this] { ShowAbout(); },
                            [this] { RequestExit(0); }, [this] { PairingItems().RequireClicked(); },
                            [this] { PairingItems().NewKeyClicked(); }});
    qrForm_ = std::make_unique<TQrCodeForm>(sync_, [this] { return Url(); });
    hideForm_->SetQrWindow(qrForm_.get());
    frontEnd_.SetWindows(*hideForm_, *qrForm_);
    GiveTheQrWindowAMenu();

    startupTimer_.setSingleShot(true);
    QObject::connect(&startupTimer_, &QTimer::timeout, [this] { StartupTimer1Timer(); });
    stopSignals_ = std::make_unique<StopSignals>([this] { hideForm_->pop_Exit1Click(); },
                                                 options.releaseInput);
}

// Without a tray (stock GNOME Shell has none) the QR window is all the user sees of the program:
// a right click on it offers what the tray's menu would, so the program can still be left or
// asked for its version. Where a tray shows later, its menu takes over.
void DesktopShell::GiveTheQrWindowAMenu() {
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

DesktopShell::~DesktopShell() {
    EndSession();
}

void DesktopFrontEnd::ShowMainWindow() {
    shell_.hideForm_->show();
}

void DesktopFrontEnd::MainWindowCreated() {
    shell_.dialogs_.mainForm = shell_.hideForm_.get();
}

void DesktopFrontEnd::ArmStartupTimer(int intervalMs) {
    if (!shell_.startupTimer_.isActive()) {
        shell_.startupTimer_.start(intervalMs);
    }
}

void DesktopFrontEnd::StopStartupTimer() {
    shell_.startupTimer_.stop();
}

void DesktopFrontEnd::ShowMessageDlg(const std::string& text, TMsgDlgType type) {
    MessageDlgCenter(text, type, ButtonBit(TMsgDlgBtn::mbOK), nullptr, shell_.dialogs_);
}

void DesktopFrontEnd::RaiseMessageDlg() {
    BringMessageDlgToFront();
}

void DesktopFrontEnd::QuitLoop(int exitCode) {
    // Queued, so that a request made before the loop runs ends it at its first turn.
    QMetaObject::invokeMethod(
        qApp, [exitCode] { QCoreApplication::exit(exitCode); }, Qt::QueuedConnection);
}

void DesktopFrontEnd::RunLoop() {
    QApplication::exec();
    shell_.stopSignals_.reset();
}

}  // namespace velquor
