#include "ui/message_dlg.h"

#include <QAbstractButton>
#include <QCursor>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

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
        // Without a reference the box goes to the work area's centre; the toolkit's own
        // centring uses a size from before the box settled its own.
        std::optional<PixelRect> reference = reference_;
        if (!reference) {
            if (const QScreen* primary = QGuiApplication::primaryScreen()) {
                reference = ToPixelRect(primary->availableGeometry());
            }
        }
        if (!reference) {
            return;
        }
        const QSize outer = frameGeometry().size();
        const DialogPlace place = CenterDialog(*reference, outer.width(), outer.height());
        move(place.Left, place.Top);
        if (reference_ && QGuiApplication::applicationState() == Qt::ApplicationActive) {
            SnapToDefaultButton();
        }
    }

private:
    void SnapToDefaultButton() {
        std::vector<DialogControl> controls;
        for (QAbstractButton* button : buttons()) {
            auto* push = qobject_cast<QPushButton*>(button);
            const QPoint origin = button->mapToGlobal(QPoint(0, 0));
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
