#pragma once

#include <cstdint>

#include "http/api_handler.h"

namespace velquor {

// A request to show (with size and place) or hide the QR code window.
struct TQrFormSync {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::int32_t Top = 0;
    std::int32_t Left = 0;
    bool Visible = false;
};

struct QrGeometry {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::int32_t Top = 0;
    std::int32_t Left = 0;
};

// What request handling may do to the QR code window. Called on connection threads: the
// implementation hands the changes to the UI thread and waits; the geometry is a copy that the
// UI thread keeps current, readable without waiting. CloseIfVisible, from IStartPageWindow, is
// for the start page's request.
class IQrWindowControl : public IStartPageWindow {
public:
    virtual QrGeometry CurrentGeometry() const = 0;
    virtual void Apply(const TQrFormSync& request) = 0;
    // A paired phone has acted: the window goes when it is visible, without waiting for the UI
    // thread (every input request of a paired phone may call this).
    virtual void CloseSoonIfVisible() = 0;
};

}  // namespace velquor
