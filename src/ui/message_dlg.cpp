#include "ui/message_dlg.h"

#include <QAbstractButton>
#include <QCursor>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>

#include <utility>
#include <vector>

namespace velquor {
namespace {

struct ButtonInfo {
    TMsgDlgBtn button;
    QMessageBox::StandardButton standard;
};

constexpr ButtonInfo kButtons[] = {
    {TMsgDlgBtn::mbYes, QMessageBox::Yes},
    {TMsgDlgBtn::mbNo, QMessageBox::No},
    {TMsgDlgBtn::mbOK, QMessageBox::Ok},
    {TMsgDlgBtn::mbCancel, QMessageBox::Cancel},
    {TMsgDlgBtn::mbAbort, QMessageBox::Abort},
    {TMsgDlgBtn::mbRetry, QMessageBox::Retry},
    {TMsgDlgBtn::mbIgnore, QMessageBox::Ignore},
    {TMsgDlgBtn::mbAll, QMessageBox::NoButton},  // Qt has no "All": a button of our own
    {TMsgDlgBtn::mbNoToAll, QMessageBox::NoToAll},
    {TMsgDlgBtn::mbYesToAll, QMessageBox::YesToAll},
    {TMsgDlgBtn::mbHelp, QMessageBox::Help},
    {TMsgDlgBtn::mbClose, QMessageBox::Close},
};

QMessageBox::Icon IconOf(TMsgDlgType type) {
    switch (type) {
        case TMsgDlgType::mtWarning:
            return QMessageBox::Warning;
        case TMsgDlgType::mtError:
            return QMessageBox::Critical;
        case TMsgDlgType::mtInformation:
            return QMessageBox::Information;
        case TMsgDlgType::mtConfirmation:
            return QMessageBox::Question;
        case TMsgDlgType::mtCustom:
            return QMessageBox::NoIcon;
    }
    return QMessageBox::NoIcon;
}

PixelRect ToPixelRect(const QRect& r) {
    return {r.x(), r.y(), r.width(), r.height()};
}

// Places itself once its size is final: QMessageBox settles its size only while being shown.
class CenteredMessageBox final : public QMessageBox {
public:
    CenteredMessageBox(std::optional<PixelRect> reference, SnapSettingSource snap)
        : reference_(std::move(reference)), snap_(std::move(snap)) {}

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        if (event->spontaneous()) {
            return;
        }
        placedWithFrame_ = FrameExtra();
        Place(false);
    }

    // A window manager frames the box only after it is mapped, so it was centred without its
    // frame; the frame is there by the first paint (the manager maps the box only once it has
    // framed it) and, with some managers, at the move that the framing causes. Then the box is
    // centred once more, frame included.
    void paintEvent(QPaintEvent* event) override {
        QMessageBox::paintEvent(event);
        PlaceAgainWithFrame();
    }
    void moveEvent(QMoveEvent* event) override {
        QMessageBox::moveEvent(event);
        PlaceAgainWithFrame();
    }

private:
    // Read from the window, not the widget: the widget learns a new frame only at its next move.
    QMargins FrameMargins() const {
        const QWindow* window = windowHandle();
        return window != nullptr ? window->frameMargins() : QMargins();
    }
    QSize FrameExtra() const {
        const QMargins margins = FrameMargins();
        return {margins.left() + margins.right(), margins.top() + margins.bottom()};
    }

    void PlaceAgainWithFrame() {
        if (!placedWithFrame_ || !placedWithFrame_->isNull() || !isVisible()) {
            return;  // placed with its frame known already
        }
        // While the manager reparents the box, Qt may see a frame of negative size for a
        // moment: not the frame yet.
        const QSize extra = FrameExtra();
        if (extra.isNull() || extra.width() < 0 || extra.height() < 0) {
            return;
        }
        placedWithFrame_.reset();
        Place(true);
    }

    // Again, once shown: the widget's own idea of its frame is stale then, the window's is not.
    void Place(bool again) {
        // Without a reference the box goes to the centre of the screen, panels included; the
        // toolkit's own centring uses a size from before the box settled its own.
        std::optional<PixelRect> reference = reference_;
        if (!reference) {
            if (const QScreen* primary = QGuiApplication::primaryScreen()) {
                reference = ToPixelRect(primary->geometry());
            }
        }
        if (!reference) {
            return;
        }
        const QSize outer = size() + FrameExtra();
        const DialogPlace place = CenterDialog(*reference, outer.width(), outer.height());
        QWindow* window = windowHandle();
        if (again && window != nullptr) {
            window->setFramePosition(QPoint(place.Left, place.Top));
        } else {
            move(place.Left, place.Top);
        }
        if (reference_ && QGuiApplication::applicationState() == Qt::ApplicationActive) {
            const QMargins margins = FrameMargins();
            SnapToDefaultButton(QPoint(place.Left + margins.left(), place.Top + margins.top()));
        }
    }

    // The box's client area is about to be at `client`; the buttons are placed from there.
    void SnapToDefaultButton(QPoint client) {
        std::vector<DialogControl> controls;
        for (QAbstractButton* button : buttons()) {
            auto* push = qobject_cast<QPushButton*>(button);
            const QPoint origin = client + button->mapTo(this, QPoint(0, 0));
            controls.push_back({push != nullptr,
                                push != nullptr && push->isDefault(),
                                {origin.x(), origin.y(), button->width(), button->height()}});
        }
        if (const auto target = SnapTarget(snap_, controls)) {
            QCursor::setPos(target->X, target->Y);
        }
    }

    std::optional<PixelRect> reference_;
    SnapSettingSource snap_;
    std::optional<QSize> placedWithFrame_;
};

// The boxes open on the UI thread, innermost last: each one's modal loop may open another.
std::vector<QMessageBox*>& OpenBoxes() {
    static std::vector<QMessageBox*> boxes;
    return boxes;
}

class OpenBox {
public:
    explicit OpenBox(QMessageBox* box) { OpenBoxes().push_back(box); }
    ~OpenBox() { OpenBoxes().pop_back(); }
    OpenBox(const OpenBox&) = delete;
    OpenBox& operator=(const OpenBox&) = delete;
};

}  // namespace

void BringMessageDlgToFront() {
    if (OpenBoxes().empty()) {
        return;
    }
    QMessageBox* box = OpenBoxes().back();
    box->raise();
    box->activateWindow();
}

SnapSettingSource NoSnapSetting() {
    return [] { return std::optional<bool>(false); };
}

int MessageDlgCenter(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                     QWidget* owner, const DialogContext& context) {
    std::optional<PixelRect> ownerRect;
    if (owner != nullptr) {
        ownerRect = ToPixelRect(owner->window()->frameGeometry());
    }
    std::optional<PixelRect> mainRect;
    if (context.mainForm != nullptr && context.showMainForm) {
        mainRect = ToPixelRect(context.mainForm->frameGeometry());
    }
    CenteredMessageBox box(DialogReference(ownerRect, mainRect), context.snapSetting);
    box.setIcon(IconOf(type));
    const auto caption = DialogCaption(type);
    box.setWindowTitle(
        caption ? QString::fromUtf8(caption->data(), static_cast<qsizetype>(caption->size()))
                : QGuiApplication::applicationName());
    QString shown = QString::fromStdString(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (shown.endsWith(QLatin1Char('\n'))) {
        shown.chop(1);
    }
    box.setText(shown);
    box.setTextFormat(Qt::PlainText);

    const TMsgDlgBtn defaultButton = DefaultButton(buttons);
    std::vector<std::pair<QAbstractButton*, TMsgDlgBtn>> added;
    for (const ButtonInfo& info : kButtons) {
        if (!HasButton(buttons, info.button)) {
            continue;
        }
        QPushButton* button = info.standard == QMessageBox::NoButton
                                  ? box.addButton(QStringLiteral("&All"), QMessageBox::AcceptRole)
                                  : box.addButton(info.standard);
        added.emplace_back(button, info.button);
        if (info.button == defaultButton) {
            box.setDefaultButton(button);
        }
    }
    const OpenBox open(&box);
    box.exec();
    for (const auto& [button, which] : added) {
        if (button == box.clickedButton()) {
            return ModalResultOf(which);
        }
    }
    return mrNone;
}

}  // namespace velquor
