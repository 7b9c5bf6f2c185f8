#pragma once

#include <optional>
#include <string>

#include "ui/logic/qr_window_controller.h"

namespace velquor {

class TQrCodeForm;

// The view that a toolkit's TQrCodeForm hands its controller: the one list of what the
// controller asks of a window. Each toolkit defines these members over its own form's widgets,
// and a program links exactly one toolkit.
class QrFormView final : public IQrFormView {
public:
    explicit QrFormView(TQrCodeForm& form) : form_(form) {}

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
    void ShowSymbol(const QrBitmap& bitmap) override;
    void StartRefreshTimer(int intervalMs) override;
    void StopRefreshTimer() override;

private:
    TQrCodeForm& form_;
};

}  // namespace velquor
