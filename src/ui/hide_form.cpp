/*
 * Builds the main window, a logging check box above a read-only log, together with the tray icon
 * and its menu, and passes the user's choices to the owner's handlers. Log lines reach the memo
 * through the callback given to ActivityLog. The menu's Exit merely closes the window; closeEvent
 * then closes the QR window and tells the owner.
 */
#include "ui/hide_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QLocale>
#include <QMenu>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include <utility>

#include "ui/icons.h"
#include "ui/tray_release_filter.h"

namespace velquor {

THideForm::THideForm(UiCallQueue& sync, const std::string& address, bool debugMode,
                     Handlers handlers)
    : ActivityLog(sync, debugMode,
                  TimeSeparatorFromTimeFormat(
                      QLocale::system().timeFormat(QLocale::LongFormat).toStdString()),
                  {[this](const std::string& line) {
                      // The base receives this callback before the memo is made. It reads memo_
                      // only when called, so no line may be delivered until the memo exists.
                      memo_->appendPlainText(QString::fromStdString(line));
                  }}),
      handlers_(std::move(handlers)) {
    setWindowTitle(QStringLiteral("Velquor - ") + QString::fromStdString(address));
    setWindowIcon(AppIcon());
    resize(579, 246);

    panel_ = new QFrame(this);
    panel_->setObjectName(QStringLiteral("Panel1"));
    panel_->setFrameStyle(QFrame::NoFrame);
    panel_->setFixedHeight(35);
    checkBox_ = new QCheckBox(QStringLiteral("&Logging"), panel_);
    checkBox_->setObjectName(QStringLiteral("CheckBox1"));
    checkBox_->setGeometry(16, 10, 97, 17);
    checkBox_->setChecked(true);

    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName(QStringLiteral("Memo1"));
    memo_->setReadOnly(true);
    memo_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(panel_);
    // The stretch of 1 gives the memo all the height the fixed panel leaves: 246 - 35 = 211 pixels
    // at the initial size.
    layout->addWidget(memo_, 1);

    // The box was ticked before toggled was connected, so the initial state has to be passed on by
    // hand.
    SetLogging(checkBox_->isChecked());
    connect(checkBox_, &QCheckBox::toggled, this, [this](bool ticked) { SetLogging(ticked); });

    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("PopupMenu1"));
    QAction* showUrl = menu_->addAction(QStringLiteral("&URL..."));
    menu_->addSeparator();
    requirePairing_ = menu_->addAction(QStringLiteral("Require &pairing key"));
    requirePairing_->setCheckable(true);
    newPairingKey_ = menu_->addAction(QStringLiteral("&New pairing key"));
    menu_->addSeparator();
    QAction* about = menu_->addAction(QStringLiteral("&About..."));
    QAction* exit = menu_->addAction(QStringLiteral("&Exit"));
    showUrl->setObjectName(QStringLiteral("pop_ShowUrl"));
    about->setObjectName(QStringLiteral("pop_About"));
    exit->setObjectName(QStringLiteral("pop_Exit1"));
    requirePairing_->setObjectName(QStringLiteral("pop_RequirePairing"));
    newPairingKey_->setObjectName(QStringLiteral("pop_NewPairingKey"));
    // Greyed until the session tells what pairing allows.
    ShowPairingItems({});
    // A handler the owner left out makes its item do nothing.
    const auto run = [](const std::function<void()>& handler) {
        // Holds a reference to the handler, not a copy: pass it members of handlers_, which live
        // as long as the form, never a temporary.
        return [&handler] {
            if (handler) {
                handler();
            }
        };
    };
    connect(requirePairing_, &QAction::triggered, this, run(handlers_.requirePairing));
    connect(newPairingKey_, &QAction::triggered, this, run(handlers_.newPairingKey));
    connect(showUrl, &QAction::triggered, this, run(handlers_.showUrl));
    connect(about, &QAction::triggered, this, run(handlers_.about));
    connect(exit, &QAction::triggered, this, [this] { pop_Exit1Click(); });

    tray_ = new QSystemTrayIcon(AppIcon(), this);
    tray_->setObjectName(QStringLiteral("TrayIcon1"));
    tray_->setToolTip(QStringLiteral("Velquor"));
    tray_->setContextMenu(menu_);
    connect(tray_, &QSystemTrayIcon::activated, this,
            [showUrl = run(handlers_.showUrl)](QSystemTrayIcon::ActivationReason reason) {
                // Other reasons, such as a double click or a request for the context menu, do not
                // open the URL from here.
                if (reason == QSystemTrayIcon::Trigger) {
                    showUrl();
                }
            });
    // Installed on the application, the filter sees events meant for other objects too. As a child
    // of the form it is deleted with it, and Qt then drops it from the application.
    qApp->installEventFilter(new TrayReleaseFilter(menu_, run(handlers_.showUrl), this));
}

THideForm::~THideForm() = default;

void THideForm::ShowTrayIcon() {
    tray_->show();
}

void THideForm::ShowPairingItems(const PairingMenuState& state) {
    requirePairing_->setEnabled(state.available);
    // setChecked does not emit triggered, the signal the handler is connected to, so showing a
    // state never counts as a click.
    requirePairing_->setChecked(state.required);
    newPairingKey_->setEnabled(state.available && state.newKeyEnabled);
}

void THideForm::pop_Exit1Click() {
    close();
}

void THideForm::closeEvent(QCloseEvent* event) {
    // The QR window goes first, so its close has been requested before the owner hears of this
    // one.
    if (qrWindow_ != nullptr && qrWindow_->isVisible()) {
        qrWindow_->close();
    }
    event->accept();
    if (handlers_.closed) {
        handlers_.closed();
    }
}

}  // namespace velquor
