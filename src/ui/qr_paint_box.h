#pragma once

#include <QImage>
#include <QWidget>

namespace velquor {

// Draws the QR bitmap scaled to the box without smoothing, so every module stays a block of
// whole pixels of one colour.
class QrPaintBox final : public QWidget {
public:
    explicit QrPaintBox(QWidget* parent = nullptr);

    void SetBitmap(QImage bitmap);
    const QImage& Bitmap() const { return bitmap_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage bitmap_;
};

}  // namespace velquor
