#pragma once

#include <QWidget>

#include <functional>
#include <string>

#include "ui/logic/activity_log.h"
#include "ui/logic/main_window.h"
#include "ui/logic/pairing_menu.h"

class QCheckBox;
class QFrame;
class QMenu;
class QAction;
class QPlainTextEdit;
class QSystemTrayIcon;

namespace velquor {

class UiCallQueue;

// The main window: hidden unless "/debug", it shows the activity log in its memo and owns the
// tray icon with its menu.
class THideForm final : public QWidget, public ActivityLog, public IMainWindow {
public:
    struct Handlers {
        std::function<void()> showUrl;  // tray click and "&URL..."
        std::function<void()> about;    // "&About..."
        // The window was closed: the QR window is closed already; end the program.
        std::function<void()> closed;
        std::function<void()> requirePairing;  // "Require &pairing key"
        std::function<void()> newPairingKey;   // "&New pairing key"
    };

    // The title becomes "Velquor - " + address (empty when there is none).
    THideForm(UiCallQueue& sync, const std::string& address, bool debugMode, Handlers handlers);
    ~THideForm() override;

    // Set once creation is over: the close handler closes it first when visible.
    void SetQrWindow(QWidget* qrWindow) { qrWindow_ = qrWindow; }

    ILog& Log() override { return *this; }
    void ShowTrayIcon() override;
    void ShowPairingItems(const PairingMenuState& state) override;

    // "&Exit": closes the window as its close button does.
    void pop_Exit1Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Handlers handlers_;
    QWidget* qrWindow_ = nullptr;

    QFrame* panel_ = nullptr;
    QCheckBox* checkBox_ = nullptr;
    QPlainTextEdit* memo_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* requirePairing_ = nullptr;
    QAction* newPairingKey_ = nullptr;
};

}  // namespace velquor
