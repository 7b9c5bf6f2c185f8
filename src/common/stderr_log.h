#pragma once

#include <mutex>

#include "common/log.h"
#include "common/timestamp.h"

namespace velquor {

// The activity log of a program without a log window: time-stamped lines on stderr.
class StderrLog final : public ILog {
public:
    explicit StderrLog(bool enabled) : enabled_(enabled) {}
    bool GateOpen() const override { return enabled_; }
    void WriteLog(const std::string& text) override;

private:
    const bool enabled_;
    std::mutex mutex_;
};

}  // namespace velquor
