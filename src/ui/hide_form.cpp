#include "ui/hide_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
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
#include "ui/ui_sync.h"

namespace velquor {

LocalDateTime NowLocal() {
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    return LocalDateTime{date.year(),   date.month(),  date.day(), time.hour(),
                         time.minute(), time.second(), time.msec()};
}

THideForm::THideForm(UiSync& sync, const std::string& address, bool debugMode, Handlers handlers)
    : sync_(sync),
      timeSeparator_(TimeSeparatorFromTimeFormat(
          QLocale::system().timeFormat(QLocale::LongFormat).toStdString())),
      handlers_(std::move(handlers)) {
    setWindowTitle(QStringLiteral("Velquor - ") + QString::fromStdString(address));
    setWindowIcon(AppIcon());
    resize(579, 246);

    panel_ = new QFrame(this);
    panel_->setFrameStyle(QFrame::NoFrame);
    panel_->setFixedHeight(35);
    checkBox_ = new QCheckBox(QStringLiteral("&Logging"), panel_);
    checkBox_->setGeometry(16, 10, 97, 17);
    checkBox_->setChecked(true);

    memo_ = new QPlainTextEdit(this);
    memo_->setReadOnly(true);
    memo_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(panel_);
    layout->addWidget(memo_, 1);

    gate_.SetDebugMode(debugMode);
    gate_.SetLogging(checkBox_->isChecked());
    connect(checkBox_, &QCheckBox::toggled, this,
            [this](bool ticked) { gate_.SetLogging(ticked); });

    menu_ = new QMenu(this);
    QAction* showUrl = menu_->addAction(QStringLiteral("&URL..."));
    menu_->addSeparator();
    QAction* about = menu_->addAction(QStringLiteral("&About..."));
    QAction* exit = menu_->addAction(QStringLiteral("&Exit"));
    showUrl->setObjectName(QStringLiteral("pop_ShowUrl"));
    about->setObjectName(QStringLiteral("pop_About"));
    exit->setObjectName(QStringLiteral("pop_Exit1"));
    connect(showUrl, &QAction::triggered, this, [this] {
        if (handlers_.showUrl) {
            handlers_.showUrl();
        }
    });
    connect(about, &QAction::triggered, this, [this] {
        if (handlers_.about) {
            handlers_.about();
        }
    });
    connect(exit, &QAction::triggered, this, [this] { pop_Exit1Click(); });

    tray_ = new QSystemTrayIcon(AppIcon(), this);
    tray_->setToolTip(QStringLiteral("Velquor"));
    tray_->setContextMenu(menu_);
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger && handlers_.showUrl) {
                    handlers_.showUrl();
                }
            });
    qApp->installEventFilter(new TrayReleaseFilter(
        menu_,
        [this] {
            if (handlers_.showUrl) {
                handlers_.showUrl();
            }
        },
        this));
}

THideForm::~THideForm() = default;

void THideForm::ShowTrayIcon() {
    tray_->show();
}

void THideForm::WriteLog(const std::string& text) {
    if (!gate_.Open()) {
        return;
    }
    // The time of the call, not of the moment the UI thread gets to the line.
    std::string line = LogLineText(NowLocal(), timeSeparator_, text);
    if (sync_.OnUiThread()) {
        AppendPending();
        Append(line);
        return;
    }
    if (pending_.Add(std::move(line)) == PendingLogLines::Added::First) {
        QMetaObject::invokeMethod(
            this, [this] { AppendPending(); }, Qt::QueuedConnection);
    }
}

void THideForm::AppendPending() {
    const PendingLogLines::Taken taken = pending_.Take();
    for (const std::string& line : taken.lines) {
        Append(line);
    }
    if (taken.dropped > 0) {
        Append(LogLineText(NowLocal(), timeSeparator_, DroppedLinesText(taken.dropped)));
    }
}

void THideForm::Append(const std::string& line) {
    memo_->appendPlainText(QString::fromStdString(line));
}

void THideForm::pop_Exit1Click() {
    close();
}

void THideForm::closeEvent(QCloseEvent* event) {
    if (qrWindow_ != nullptr && qrWindow_->isVisible()) {
        qrWindow_->close();
    }
    event->accept();
    if (handlers_.closed) {
        handlers_.closed();
    }
}

}  // namespace velquor
