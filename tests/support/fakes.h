#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "api/input_job.h"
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

// Input that the system never takes in time: every job is answered "not handed over", unrun.
class RefusingInputQueue final : public IInputQueue {
public:
    void Submit(InputJob job) override { job.done(false); }
};

// Keeps the jobs it is given, to look at rather than run.
class KeepingInputQueue final : public IInputQueue {
public:
    std::vector<InputJob> jobs;
    void Submit(InputJob job) override { jobs.push_back(std::move(job)); }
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
    void CloseSoonIfVisible() override {
        if (visible) {
            ++closes;
            visible = false;
        }
    }
};

}  // namespace velquor::testing
