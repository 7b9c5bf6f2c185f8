#pragma once

#include <QWidget>

#include <functional>
#include <string>

#include "common/log.h"
#include "ui/logic/log_gate.h"

class QCheckBox;
class QFrame;
class QMenu;
class QAction;
class QPlainTextEdit;
class QSystemTrayIcon;

namespace velquor {

class UiSync;

// The main window: hidden unless "/debug", it holds the activity log and owns the tray icon
// with its menu. WriteLog may be called from any thread and never waits for the UI thread.
class THideForm final : public QWidget, public ILog {
public:
    struct Handlers {
        std::function<void()> showUrl;  // tray click and "&URL..."
        std::function<void()> about;    // "&About..."
        // The window was closed: the QR window is closed already; end the program.
        std::function<void()> closed;
    };

    // The title becomes "Velquor - " + address (empty when there is none).
    THideForm(UiSync& sync, const std::string& address, bool debugMode, Handlers handlers);
    ~THideForm() override;

    // Set once creation is over: the close handler closes it first when visible.
    void SetQrWindow(QWidget* qrWindow) { qrWindow_ = qrWindow; }

    bool GateOpen() const override { return gate_.Open(); }
    void WriteLog(const std::string& text) override;

    bool DebugMode() const { return gate_.DebugMode(); }
    void ShowTrayIcon();

    // For tests: the controls as they stand.
    QPlainTextEdit* Memo1() const { return memo_; }
    QCheckBox* CheckBox1() const { return checkBox_; }
    QFrame* Panel1() const { return panel_; }
    QSystemTrayIcon* TrayIcon1() const { return tray_; }
    QMenu* PopupMenu1() const { return menu_; }

    // "&Exit": closes the window as its close button does.
    void pop_Exit1Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void AppendPending();
    void Append(const std::string& line);

    UiSync& sync_;
    LogGate gate_;
    PendingLogLines pending_;
    std::string timeSeparator_;
    Handlers handlers_;
    QWidget* qrWindow_ = nullptr;

    QFrame* panel_ = nullptr;
    QCheckBox* checkBox_ = nullptr;
    QPlainTextEdit* memo_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* menu_ = nullptr;
};

// Current local time to the millisecond, read on the calling thread.
LocalDateTime NowLocal();

}  // namespace velquor
