#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <stdexcept>
#include <string>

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

// A window's control found by its object name, as a user's tools (accessibility, Qt's own
// inspection) find it; a missing one ends the test instead of dereferencing null.
template <typename T>
T* Control(const QObject& window, const char* name) {
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) {
        throw std::logic_error(std::string("no control named ") + name);
    }
    return found;
}

}  // namespace velquor::testing
