#pragma once

#include <QObject>

#include <functional>
#include <thread>

namespace velquor {

// SIGTERM and SIGINT end the program as "&Exit" does, and within 2 s whatever the UI thread is
// busy with: a stop must not wait in the event loop's line behind the window system's events.
// The signal handler arms a deadline and writes a byte into a pipe; a thread of its own reads
// it, has the held input given back at once (releaseNow) and asks the UI thread to exit
// (onStop). A stop that has not ended the process 1.5 s after the signal is cut short there;
// a second signal ends the process at once.
class StopSignals final : public QObject {
public:
    StopSignals(std::function<void()> onStop, std::function<void()> releaseNow,
                QObject* parent = nullptr);
    // Signals from here on end the program at once; a deadline already armed stays armed for
    // the rest of the stop.
    ~StopSignals() override;

private:
    void Watch();

    std::function<void()> onStop_;
    std::function<void()> releaseNow_;
    std::thread watcher_;
};

}  // namespace velquor
