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
    // How often the box has been drawn: lets tests tell a repaint from none.
    int PaintCount() const { return paintCount_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage bitmap_;
    int paintCount_ = 0;
};

}  // namespace velquor
