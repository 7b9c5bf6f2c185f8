#pragma once

#include <QCoreApplication>
#include <QThread>

#include <functional>

namespace velquor::testing {

// Serves the UI thread's events until the condition holds; bounded in rounds so that a fault
// fails the test instead of hanging it.
inline bool ServeUntil(const std::function<bool()>& done, int rounds = 5000) {
    for (int i = 0; i < rounds; ++i) {
        if (done()) {
            return true;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    }
    return done();
}

}  // namespace velquor::testing
