#pragma once

#include <QTimer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "api/qr_window.h"

class QLineEdit;
class QToolButton;
class QFrame;

namespace velquor {

class QrPaintBox;
class UiSync;

// The small tool window with the URL as text and as QR code, at the work area's bottom-right
// corner. It doubles as the QR window control of request handling: those calls come from
// connection threads and reach the UI thread through the synchronised call.
class TQrCodeForm final : public QWidget, public IQrWindowControl {
public:
    using UrlSource = std::function<std::string()>;

    // Reads "/qrwidth", "/qrheight", "/qrtop" and "/qrleft" (outer sizes, frame included).
    TQrCodeForm(UiSync& sync, UrlSource getUrl, QWidget* parent = nullptr);
    ~TQrCodeForm() override;

    // Hidden: becomes visible, placed and refreshed. Visible: comes to the front only.
    void ShowForm();

    void RefreshUrl();
    void MakeQrCode(const std::string& text);

    // The operation of a TQrFormSync record, on the UI thread.
    void ApplyOnUiThread(const TQrFormSync& request);

    // IQrWindowControl, from any thread.
    QrGeometry CurrentGeometry() const override;
    void Apply(const TQrFormSync& request) override;
    void CloseIfVisible() override;

    // Outer size and place, as the record and the options give them.
    void SetOuterGeometry(int width, int height, int top, int left);

    void setVisible(bool visible) override;

    // For tests and the front end: the controls as they stand.
    QLineEdit* Edit1() const { return edit_; }
    QToolButton* SpeedButton1() const { return copyButton_; }
    QrPaintBox* PaintBox1() const { return paintBox_; }
    const QTimer& Timer1() const { return timer_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Timer1Timer();
    void SpeedButton1Click();
    void PlaceAtCorner();
    void SettleOnFrame();
    void PublishGeometry();
    QSize FrameExtra() const;

    UiSync& sync_;
    UrlSource getUrl_;
    QFrame* panel_ = nullptr;
    QLineEdit* edit_ = nullptr;
    QToolButton* copyButton_ = nullptr;
    QrPaintBox* paintBox_ = nullptr;
    QTimer timer_;
    // An outer size asked for before the frame's size was known; settled at the next show.
    std::optional<int> requestedWidth_;
    std::optional<int> requestedHeight_;
    // A window manager frames the window only after it is mapped, so the first show is placed
    // with no frame at all; once the frame's size is known, that show's placement is made once
    // more. Outer sizes asked for at that show hold with the frame.
    std::optional<QSize> placedWithFrame_;
    std::optional<int> settleWidth_;
    std::optional<int> settleHeight_;
    mutable QSize soundFrame_;

    // Copies that connection threads read as "/qr.api" defaults without the UI thread.
    std::atomic<std::int32_t> width_{0};
    std::atomic<std::int32_t> height_{0};
    std::atomic<std::int32_t> top_{0};
    std::atomic<std::int32_t> left_{0};
};

}  // namespace velquor
