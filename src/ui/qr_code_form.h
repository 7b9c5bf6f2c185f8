#pragma once

#include <QTimer>
#include <QWidget>

#include <optional>
#include <string>

#include "ui/logic/qr_window_controller.h"

class QLineEdit;
class QToolButton;
class QFrame;

namespace velquor {

class QrPaintBox;

// The QR window's widgets on Qt: a tool window with the URL as text and as QR code. What it
// does is the controller's, which reaches the widgets through the view this form is to it;
// connection threads reach it through the synchronised call.
class TQrCodeForm final : public QWidget, private IQrFormView, public QrWindowController {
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
    // IQrFormView, over the widgets.
    bool IsVisible() const override;
    void ShowWindow() override;
    void HideWindow() override;
    void BringToFront() override;
    PixelRect OuterRect() const override;
    bool HasFrame() const override;
    void SetOuterRect(const PixelRect& outer) override;
    std::optional<PixelRect> WorkAreaAt(int x, int y) const override;
    std::optional<PixelRect> PrimaryWorkArea() const override;
    std::string EditText() const override;
    void SetEditText(const std::string& text) override;
    void SetLocalUrlText(const std::string& text) override;
    void ShowSymbol(const QrBitmap& bitmap) override;
    void StartRefreshTimer(int intervalMs) override;
    void StopRefreshTimer() override;

    void SpeedButton1Click();
    void LayOut();
    QSize FrameExtra() const;

    QFrame* panel_ = nullptr;
    QLineEdit* edit_ = nullptr;
    QToolButton* copyButton_ = nullptr;
    QLineEdit* localEdit_ = nullptr;
    QrPaintBox* paintBox_ = nullptr;
    QTimer timer_;
    mutable QSize soundFrame_;
};

}  // namespace velquor
