#include "ui/qr_code_form.h"

#include <QBackingStore>
#include <QClipboard>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMetaObject>
#include <QScreen>
#include <QToolButton>

#include <algorithm>
#include <utility>

#include "ui/icons.h"
#include "ui/logic/qr_window_logic.h"
#include "ui/qr_paint_box.h"

namespace velquor {
namespace {

QRect ToQRect(const PixelRect& r) {
    return QRect(r.X, r.Y, r.Width, r.Height);
}

PixelRect ToPixelRect(const QRect& r) {
    return PixelRect{r.x(), r.y(), r.width(), r.height()};
}

}  // namespace

TQrCodeForm::TQrCodeForm(UiCallQueue& sync, UrlSource getUrl, QWidget* parent)
    : QWidget(parent, Qt::Tool), QrWindowController(*this, sync, std::move(getUrl)) {
    setWindowTitle(QStringLiteral("Velquor"));
    setWindowIcon(AppIcon());

    panel_ = new QFrame(this);
    panel_->setObjectName(QStringLiteral("Panel1"));
    panel_->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel_->setLineWidth(1);

    edit_ = new QLineEdit(panel_);
    edit_->setObjectName(QStringLiteral("Edit1"));
    edit_->setReadOnly(true);
    QPalette editPalette = edit_->palette();
    editPalette.setColor(QPalette::Base, editPalette.color(QPalette::Window));
    edit_->setPalette(editPalette);

    copyButton_ = new QToolButton(panel_);
    copyButton_->setObjectName(QStringLiteral("SpeedButton1"));
    copyButton_->setIcon(CopyGlyph());
    copyButton_->setIconSize(QSize(16, 16));
    copyButton_->setAutoRaise(true);
    copyButton_->setToolTip(QStringLiteral("Copy"));
    connect(copyButton_, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });

    // Read-only and frameless: text the user can select and copy, which scrolls when the window
    // is narrower than the URL, like the edit above it.
    localEdit_ = new QLineEdit(this);
    localEdit_->setObjectName(QStringLiteral("LocalUrl"));
    localEdit_->setReadOnly(true);
    localEdit_->setFrame(false);
    localEdit_->setPalette(editPalette);
    localEdit_->setToolTip(
        QStringLiteral("This computer's name on the network: it stays the same when the "
                       "address changes"));
    localEdit_->setVisible(false);

    paintBox_ = new QrPaintBox(this);
    paintBox_->setObjectName(QStringLiteral("PaintBox1"));

    timer_.setParent(this);
    timer_.setObjectName(QStringLiteral("Timer1"));
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { Timer1Timer(); });

    resize(kQrClientWidth, kQrClientHeight);
    ReadSizeOptions();
}

TQrCodeForm::~TQrCodeForm() = default;

void TQrCodeForm::setVisible(bool visible) {
    if (visible && !isVisible()) {
        FormShow();
        return;
    }
    QWidget::setVisible(visible);
    PublishGeometry();
}

bool TQrCodeForm::IsVisible() const {
    return isVisible();
}

void TQrCodeForm::ShowWindow() {
    // Past the form's own setVisible, which would run the controller's show again.
    QWidget::setVisible(true);
}

void TQrCodeForm::HideWindow() {
    close();
}

void TQrCodeForm::BringToFront() {
    raise();
    activateWindow();
}

QSize TQrCodeForm::FrameExtra() const {
    const QSize extra = frameGeometry().size() - geometry().size();
    // While a window manager reparents the window (at a show, and after a hide), Qt may see a
    // frame of negative size for a moment; sizes made from it would be huge. The last sound one
    // stands in for it.
    if (extra.width() < 0 || extra.height() < 0) {
        return soundFrame_;
    }
    soundFrame_ = extra;
    return extra;
}

PixelRect TQrCodeForm::OuterRect() const {
    const QPoint corner = frameGeometry().topLeft();
    const QSize outer = size() + FrameExtra();
    return PixelRect{corner.x(), corner.y(), outer.width(), outer.height()};
}

bool TQrCodeForm::HasFrame() const {
    return !FrameExtra().isNull();
}

void TQrCodeForm::SetOuterRect(const PixelRect& outer) {
    const QSize extra = FrameExtra();
    resize(std::max(1, outer.Width - extra.width()), std::max(1, outer.Height - extra.height()));
    move(outer.X, outer.Y);
}

std::optional<PixelRect> TQrCodeForm::WorkAreaAt(int x, int y) const {
    const QScreen* screen = QGuiApplication::screenAt(QPoint(x, y));
    if (screen == nullptr) {
        return PrimaryWorkArea();
    }
    return ToPixelRect(screen->availableGeometry());
}

std::optional<PixelRect> TQrCodeForm::PrimaryWorkArea() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return std::nullopt;
    }
    return ToPixelRect(screen->availableGeometry());
}

std::string TQrCodeForm::EditText() const {
    return edit_->text().toStdString();
}

void TQrCodeForm::SetEditText(const std::string& text) {
    edit_->setText(QString::fromStdString(text));
}

void TQrCodeForm::SetLocalUrlText(const std::string& text) {
    const QString shown = QString::fromStdString(text);
    if (shown == localEdit_->text()) {
        return;
    }
    localEdit_->setText(shown);
    localEdit_->setCursorPosition(0);
    localEdit_->setVisible(!shown.isEmpty());
    LayOut();
}

void TQrCodeForm::ShowSymbol(const QrBitmap& bitmap) {
    QImage image;
    if (!bitmap.Empty()) {
        image = QImage(bitmap.Width, bitmap.Height, QImage::Format_RGB32);
        for (int y = 0; y < bitmap.Height; ++y) {
            for (int x = 0; x < bitmap.Width; ++x) {
                image.setPixel(x, y, bitmap.IsDark(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
            }
        }
    }
    paintBox_->SetBitmap(std::move(image));
    paintBox_->setVisible(true);
    paintBox_->repaint();
}

void TQrCodeForm::StartRefreshTimer(int intervalMs) {
    timer_.start(intervalMs);
}

void TQrCodeForm::StopRefreshTimer() {
    timer_.stop();
}

void TQrCodeForm::closeEvent(QCloseEvent* event) {
    timer_.stop();
    event->accept();
}

// A hidden window keeps its backing store as large as the window was: after "/qr.api" asked for
// a window the size of the screen, megabytes held for nothing. The next show paints the whole
// window again, at its size, anyway.
void TQrCodeForm::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    QMetaObject::invokeMethod(
        this,
        [this] {
            QBackingStore* store = backingStore();
            if (!isVisible() && store != nullptr) {
                store->resize(QSize(1, 1));
            }
        },
        Qt::QueuedConnection);
}

void TQrCodeForm::SpeedButton1Click() {
    QGuiApplication::clipboard()->setText(edit_->text());
}

void TQrCodeForm::LayOut() {
    const QrFormLayout layout = LayoutQrForm(width(), height(), !localEdit_->text().isEmpty());
    panel_->setGeometry(ToQRect(layout.Panel));
    edit_->setGeometry(ToQRect(layout.Edit));
    copyButton_->setGeometry(ToQRect(layout.CopyButton));
    localEdit_->setGeometry(ToQRect(layout.LocalLine));
    paintBox_->setGeometry(ToQRect(layout.PaintBox));
}

void TQrCodeForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOut();
    ViewGeometryChanged();
}

void TQrCodeForm::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // Qt learns the frame's size at the move that the window manager's framing causes.
    ViewGeometryChanged();
}

}  // namespace velquor
