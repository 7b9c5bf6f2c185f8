#include "ui/tray_release_filter.h"

#include <QMenu>
#include <QMouseEvent>
#include <QWidget>

#include <cstring>
#include <utility>

namespace velquor {
namespace {

// The window that Qt's XEmbed tray icon docks into the tray; Qt offers no public handle to it.
bool IsTrayIconWindow(const QObject* object) {
    const auto* widget = qobject_cast<const QWidget*>(object);
    return widget != nullptr && widget->isWindow() &&
           std::strcmp(widget->metaObject()->className(), "QSystemTrayIconSys") == 0;
}

}  // namespace

TrayReleaseFilter::TrayReleaseFilter(QMenu* menu, std::function<void()> showUrl, QObject* parent)
    : QObject(parent), menu_(menu), showUrl_(std::move(showUrl)) {}

bool TrayReleaseFilter::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease) ||
        !IsTrayIconWindow(watched)) {
        return false;
    }
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const Qt::MouseButton button = mouse->button();
    if (button != Qt::LeftButton && button != Qt::RightButton) {
        return false;
    }
    if (type == QEvent::MouseButtonPress) {
        return true;  // the icon's own handler would act now
    }
    // A press that was dragged off the icon before its release does nothing.
    const auto* icon = static_cast<const QWidget*>(watched);
    if (!icon->rect().contains(mouse->position().toPoint())) {
        return true;
    }
    if (button == Qt::LeftButton) {
        if (showUrl_) {
            showUrl_();
        }
    } else if (menu_ != nullptr) {
        menu_->popup(mouse->globalPosition().toPoint());
    }
    return true;
}

}  // namespace velquor
