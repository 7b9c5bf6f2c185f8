#pragma once

#include <QTimer>
#include <QWidget>

#include <optional>
#include <string>

#include "ui/logic/qr_form_view.h"
#include "ui/logic/qr_window_controller.h"

class QLineEdit;
class QToolButton;
class QFrame;

namespace velquor {

class QrPaintBox;

// The QR window's widgets on Qt: a tool window with the URL as text and as QR code. What it
// does is the controller's; connection threads reach it through the synchronised call.
class TQrCodeForm final : public QWidget, public QrWindowController {
public:
    // Reads "/qrwidth", "/qrheight", "/qrtop" and "/qrleft" (outer sizes, frame included).
    TQrCodeForm(UiCallQueue& sync, UrlSource getUrl, QWidget* parent = nullptr);
    ~TQrCodeForm() override;

    // Every show, whatever asked for it, runs the controller's FormShow.
    void setVisible(bool visible) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend class QrFormView;

    void SpeedButton1Click();
    QSize FrameExtra() const;

    // The controller, a base, keeps a reference to it before it is made; it calls it only once
    // this form's constructor runs.
    QrFormView formView_{*this};
    QFrame* panel_ = nullptr;
    QLineEdit* edit_ = nullptr;
    QToolButton* copyButton_ = nullptr;
    QrPaintBox* paintBox_ = nullptr;
    QTimer timer_;
    mutable QSize soundFrame_;
};

}  // namespace velquor
