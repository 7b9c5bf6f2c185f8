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
    : DesktopSession(*this, sync_, addresses, options) {
    dialogs_.showMainForm = options.debugMode;
    dialogs_.snapSetting = NoSnapSetting();

    hideForm_ = std::make_unique<THideForm>(
        sync_, TitleAddress(), options.debugMode,
        THideForm::Handlers{[this] { UserAsksForUrl(); }, [this] { ShowAbout(); },
                            [this] { RequestExit(0); }, [this] { PairingItems().RequireClicked(); },
                            [this] { PairingItems().NewKeyClicked(); }});
    qrForm_ = std::make_unique<TQrCodeForm>(sync_, [this] { return Url(); });
    hideForm_->SetQrWindow(qrForm_.get());
    GiveTheQrWindowAMenu();

    startupTimer_.setSingleShot(true);
    QObject::connect(&startupTimer_, &QTimer::timeout, [this] { StartupTimer1Timer(); });
    stopSignals_ = std::make_unique<StopSignals>([this] { hideForm_->pop_Exit1Click(); });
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

ILog& DesktopShell::MainWindowLog() {
    return *hideForm_;
}

IQrWindowControl& DesktopShell::QrWindowControl() {
    return *qrForm_;
}

void DesktopShell::ShowTrayIcon() {
    hideForm_->ShowTrayIcon();
}

void DesktopShell::ShowMainWindow() {
    hideForm_->show();
}

void DesktopShell::MainWindowCreated() {
    dialogs_.mainForm = hideForm_.get();
}

void DesktopShell::ArmStartupTimer(int intervalMs) {
    if (!startupTimer_.isActive()) {
        startupTimer_.start(intervalMs);
    }
}

void DesktopShell::StopStartupTimer() {
    startupTimer_.stop();
}

void DesktopShell::ShowQrWindow() {
    qrForm_->ShowForm();
}

void DesktopShell::CloseQrWindowIfVisible() {
    if (qrForm_->isVisible()) {
        qrForm_->close();
    }
}

void DesktopShell::RefreshQrWindow() {
    qrForm_->RefreshIfVisible();
}

void DesktopShell::ShowPairingItems(const PairingMenuState& state) {
    hideForm_->ShowPairingItems(state);
}

void DesktopShell::ShowMessageDlg(const std::string& text, TMsgDlgType type) {
    MessageDlgCenter(text, type, ButtonBit(TMsgDlgBtn::mbOK), nullptr, dialogs_);
}

void DesktopShell::RaiseMessageDlg() {
    BringMessageDlgToFront();
}

void DesktopShell::QuitLoop(int exitCode) {
    // Queued, so that a request made before the loop runs ends it at its first turn.
    QMetaObject::invokeMethod(
        qApp, [exitCode] { QCoreApplication::exit(exitCode); }, Qt::QueuedConnection);
}

void DesktopShell::RunLoop() {
    QApplication::exec();
    stopSignals_.reset();
}

}  // namespace velquor
