#pragma once

#include <QObject>

#include <functional>

class QMenu;

namespace velquor {

// Makes the tray icon act when a button is released over it, as the Win32 front end does: a left
// release shows the QR window, a right release opens the menu. Qt's X11 tray icon acts on the
// press and has no release signal, so its window's presses are taken away and its releases
// acted on. Installed on the application; other windows' events pass untouched.
class TrayReleaseFilter final : public QObject {
public:
    TrayReleaseFilter(QMenu* menu, std::function<void()> showUrl, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMenu* menu_;
    std::function<void()> showUrl_;
};

}  // namespace velquor
