#include "ui/qr_code_form.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QScreen>
#include <QToolButton>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "common/cmdline.h"
#include "ui/icons.h"
#include "ui/logic/qr_bitmap.h"
#include "ui/logic/qr_window_logic.h"
#include "ui/qr_paint_box.h"
#include "ui/ui_sync.h"

namespace velquor {
namespace {

QRect ToQRect(const PixelRect& r) {
    return QRect(r.X, r.Y, r.Width, r.Height);
}

// The work area of the screen at the point, else of the primary screen; nothing without any.
std::optional<PixelRect> WorkAreaAt(int x, int y) {
    const QScreen* screen = QGuiApplication::screenAt(QPoint(x, y));
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return std::nullopt;
    }
    const QRect work = screen->availableGeometry();
    return PixelRect{work.x(), work.y(), work.width(), work.height()};
}

}  // namespace

TQrCodeForm::TQrCodeForm(UiSync& sync, UrlSource getUrl, QWidget* parent)
    : QWidget(parent, Qt::Tool), sync_(sync), getUrl_(std::move(getUrl)) {
    setWindowTitle(QStringLiteral("Velquor"));
    setWindowIcon(AppIcon());

    panel_ = new QFrame(this);
    panel_->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel_->setLineWidth(1);

    edit_ = new QLineEdit(panel_);
    edit_->setReadOnly(true);
    QPalette editPalette = edit_->palette();
    editPalette.setColor(QPalette::Base, editPalette.color(QPalette::Window));
    edit_->setPalette(editPalette);

    copyButton_ = new QToolButton(panel_);
    copyButton_->setIcon(CopyGlyph());
    copyButton_->setIconSize(QSize(16, 16));
    copyButton_->setAutoRaise(true);
    copyButton_->setToolTip(QStringLiteral("Copy"));
    connect(copyButton_, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });

    paintBox_ = new QrPaintBox(this);

    timer_.setSingleShot(true);
    timer_.setInterval(kQrRefreshIntervalMs);
    connect(&timer_, &QTimer::timeout, this, [this] { Timer1Timer(); });

    resize(kQrClientWidth, kQrClientHeight);
    // Options that are absent or not whole numbers keep the designed client size.
    const auto option = [](std::string_view name) -> std::optional<int> {
        const std::int32_t a = GetCmdLineInt(name, 0);
        return a == GetCmdLineInt(name, 1) ? std::optional<int>(a) : std::nullopt;
    };
    const QRect outer = frameGeometry();
    const std::optional<int> width = option("/qrwidth");
    const std::optional<int> height = option("/qrheight");
    SetOuterGeometry(width.value_or(outer.width()), height.value_or(outer.height()),
                     option("/qrtop").value_or(outer.y()), option("/qrleft").value_or(outer.x()));
    // Only a size that was asked for must hold once the frame is known.
    if (!width) {
        requestedWidth_.reset();
    }
    if (!height) {
        requestedHeight_.reset();
    }
    PublishGeometry();
}

TQrCodeForm::~TQrCodeForm() = default;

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

void TQrCodeForm::SetOuterGeometry(int width, int height, int top, int left) {
    PixelRect outer{left, top, width, height};
    if (const std::optional<PixelRect> work = WorkAreaAt(left, top)) {
        outer = FitInWorkArea(*work, outer);
    } else {
        // No screen to measure against: nothing will be shown, but nothing huge is kept either.
        outer = FitInWorkArea({left, top, kQrClientWidth, kQrClientHeight}, outer);
    }
    const QSize extra = FrameExtra();
    resize(std::max(1, outer.Width - extra.width()), std::max(1, outer.Height - extra.height()));
    move(outer.X, outer.Y);
    requestedWidth_ = outer.Width;
    requestedHeight_ = outer.Height;
    PublishGeometry();
}

void TQrCodeForm::PlaceAtCorner() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    const QRect workRect = screen->availableGeometry();
    const PixelRect work{workRect.x(), workRect.y(), workRect.width(), workRect.height()};
    const QSize extra = FrameExtra();
    const QSize outer = size() + extra;
    // A size fitted to another screen's work area may not fit this one's.
    const PixelRect placed =
        FitInWorkArea(work, PlaceAtWorkAreaCorner(work, outer.width(), outer.height()));
    if (placed.Width != outer.width() || placed.Height != outer.height()) {
        resize(std::max(1, placed.Width - extra.width()),
               std::max(1, placed.Height - extra.height()));
    }
    move(placed.X, placed.Y);
}

void TQrCodeForm::setVisible(bool visible) {
    if (visible && !isVisible()) {
        // Every show, whatever asked for it, lands in the corner with a fresh URL; an
        // explicit place from the options or a request does not survive it.
        PlaceAtCorner();
        RefreshUrl();
        QWidget::setVisible(true);
        // The frame's size may be known only once the window is shown: an outer size that was
        // asked for must hold with it, and the corner placement too.
        const QSize extra = FrameExtra();
        const QSize wanted(requestedWidth_.value_or(width() + extra.width()),
                           requestedHeight_.value_or(height() + extra.height()));
        if (size() + extra != wanted) {
            resize(std::max(1, wanted.width() - extra.width()),
                   std::max(1, wanted.height() - extra.height()));
            PlaceAtCorner();
        }
        settleWidth_ = requestedWidth_;
        settleHeight_ = requestedHeight_;
        placedWithFrame_ = FrameExtra();
        requestedWidth_.reset();
        requestedHeight_.reset();
        timer_.start();
    } else {
        if (!visible) {
            timer_.stop();
            placedWithFrame_.reset();
        }
        QWidget::setVisible(visible);
    }
    PublishGeometry();
}

void TQrCodeForm::SettleOnFrame() {
    if (!placedWithFrame_ || !isVisible()) {
        return;
    }
    const QSize extra = FrameExtra();
    // Only a show placed before there was any frame waits for one.
    if (!placedWithFrame_->isNull() || extra.isNull()) {
        return;
    }
    // Once only: after this the window is where the user may move it.
    placedWithFrame_.reset();
    const int width = settleWidth_ ? *settleWidth_ - extra.width() : this->width();
    const int height = settleHeight_ ? *settleHeight_ - extra.height() : this->height();
    if (QSize(width, height) != size()) {
        resize(std::max(1, width), std::max(1, height));
    }
    PlaceAtCorner();
}

void TQrCodeForm::ShowForm() {
    if (isVisible()) {
        raise();
        activateWindow();
        return;
    }
    show();
}

void TQrCodeForm::closeEvent(QCloseEvent* event) {
    timer_.stop();
    event->accept();
}

void TQrCodeForm::Timer1Timer() {
    RefreshUrl();
    if (isVisible()) {
        timer_.start();
    }
}

void TQrCodeForm::RefreshUrl() {
    std::string url;
    try {
        url = getUrl_();
    } catch (const std::exception&) {
        // The address list failed this time; the text stays and the next tick asks again.
        return;
    }
    const auto text = RefreshedEditText(url, edit_->text().toStdString());
    if (!text) {
        return;
    }
    edit_->setText(QString::fromStdString(*text));
    MakeQrCode(*text);
}

void TQrCodeForm::MakeQrCode(const std::string& text) {
    QImage image;
    try {
        const QrBitmap bitmap = MakeQrBitmap(text);
        image = QImage(bitmap.Width, bitmap.Height, QImage::Format_RGB32);
        for (int y = 0; y < bitmap.Height; ++y) {
            for (int x = 0; x < bitmap.Width; ++x) {
                image.setPixel(x, y, bitmap.IsDark(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
            }
        }
    } catch (const std::length_error&) {
        image = QImage();  // too long for any symbol: the box shows white
    }
    paintBox_->SetBitmap(std::move(image));
    paintBox_->setVisible(true);
    paintBox_->repaint();
}

void TQrCodeForm::SpeedButton1Click() {
    QGuiApplication::clipboard()->setText(edit_->text());
}

void TQrCodeForm::ApplyOnUiThread(const TQrFormSync& request) {
    if (isVisible()) {
        close();
    }
    if (request.Visible) {
        SetOuterGeometry(request.Width, request.Height, request.Top, request.Left);
    }
    setVisible(request.Visible);
}

QrGeometry TQrCodeForm::CurrentGeometry() const {
    return QrGeometry{width_.load(), height_.load(), top_.load(), left_.load()};
}

void TQrCodeForm::Apply(const TQrFormSync& request) {
    sync_.Call([&] { ApplyOnUiThread(request); });
}

void TQrCodeForm::CloseIfVisible() {
    sync_.Call([this] {
        if (isVisible()) {
            close();
        }
    });
}

void TQrCodeForm::PublishGeometry() {
    const QRect outer = frameGeometry();
    width_.store(outer.width());
    height_.store(outer.height());
    top_.store(outer.y());
    left_.store(outer.x());
}

void TQrCodeForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QrFormLayout layout = LayoutQrForm(width(), height());
    panel_->setGeometry(ToQRect(layout.Panel));
    edit_->setGeometry(ToQRect(layout.Edit));
    copyButton_->setGeometry(ToQRect(layout.CopyButton));
    paintBox_->setGeometry(ToQRect(layout.PaintBox));
    PublishGeometry();
    SettleOnFrame();
}

void TQrCodeForm::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    PublishGeometry();
    // Qt learns the frame's size at the move that the window manager's framing causes.
    SettleOnFrame();
}

}  // namespace velquor
