#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "api/qr_window.h"
#include "common/log.h"
#include "http/handler.h"

namespace velquor::testing {

class RecordingLog final : public ILog {
public:
    bool open = true;
    bool GateOpen() const override { return open; }
    void WriteLog(const std::string& text) override {
        const std::lock_guard lock(mutex_);
        lines_.push_back(text);
    }
    std::vector<std::string> Lines() const {
        const std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

class RecordingQrWindow final : public IQrWindowControl {
public:
    QrGeometry geometry{219, 240, 100, 200};
    bool visible = false;
    // A UI thread that does not take the changes up in time.
    bool busy = false;
    std::vector<TQrFormSync> applied;
    int closes = 0;

    QrGeometry CurrentGeometry() const override { return geometry; }
    void Apply(const TQrFormSync& request) override {
        if (busy) {
            throw ServiceUnavailable("busy");
        }
        applied.push_back(request);
        visible = request.Visible;
    }
    void CloseIfVisible() override {
        if (busy) {
            throw ServiceUnavailable("busy");
        }
        if (visible) {
            ++closes;
            visible = false;
        }
    }
};

}  // namespace velquor::testing
