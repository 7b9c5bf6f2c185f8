/*
 * Draws the held bitmap into the rectangle QrDrawRect picks for the current box size, over a white
 * ground that also stands alone when there is no such rectangle.
 */
#include "ui/qr_paint_box.h"

#include <QPainter>

#include <utility>

#include "ui/logic/qr_draw_rect.h"

namespace velquor {

QrPaintBox::QrPaintBox(QWidget* parent) : QWidget(parent) {
    // Qt no longer clears the background for this widget, so paintEvent has to cover the whole box
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void QrPaintBox::SetBitmap(QImage bitmap) {
    bitmap_ = std::move(bitmap);
}

void QrPaintBox::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const auto target = QrDrawRect(width(), height(), bitmap_.width(), bitmap_.height());
    if (!target) {
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRect(target->X, target->Y, target->Width, target->Height), bitmap_);
}

}  // namespace velquor
