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
// inspection) find it; a missing one, or one of another class, ends the test instead of
// dereferencing null. Found as a QObject and checked by its C++ type, since findChild<T*> matches
// by meta-object: for a widget class without Q_OBJECT (the QR paint box) that is any QWidget,
// and Qt 6.8 refuses to compile it.
template <typename T>
T* Control(const QObject& window, const char* name) {
    QObject* named = window.findChild<QObject*>(QString::fromLatin1(name));
    if (named == nullptr) {
        throw std::logic_error(std::string("no control named ") + name);
    }
    T* found = dynamic_cast<T*>(named);
    if (found == nullptr) {
        throw std::logic_error(std::string("the control named ") + name + " is a " +
                               named->metaObject()->className() + ", not the class asked for");
    }
    return found;
}

}  // namespace velquor::testing
