#pragma once

// The shell's header needs <windows.h> first.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <functional>
#include <string>

#include "common/log.h"
#include "ui/logic/log_gate.h"

namespace velquor {

class Win32UiSync;
class TQrCodeForm;

// The main window: hidden unless "/debug", it holds the activity log with its "&Logging" box
// and owns the tray icon with its menu. WriteLog may be called from any thread and never waits
// for the UI thread.
class THideForm final : public ILog {
public:
    struct Handlers {
        std::function<void()> showUrl;  // tray click and "&URL..."
        std::function<void()> about;    // "&About..."
        // The window was closed (the QR window is closed already): end the program.
        std::function<void()> closed;
        std::function<void()> handOff;  // a second start handed over
        std::function<void()> startupTimer;
    };

    // The title becomes "Velquor - " + address (empty when there is none).
    THideForm(Win32UiSync& sync, const std::string& address, bool debugMode, HWND owner,
              Handlers handlers);
    ~THideForm() override;
    THideForm(const THideForm&) = delete;
    THideForm& operator=(const THideForm&) = delete;

    HWND Handle() const { return window_; }
    void SetQrForm(TQrCodeForm* qrForm) { qrForm_ = qrForm; }

    bool GateOpen() const override { return gate_.Open(); }
    void WriteLog(const std::string& text) override;

    void ShowTrayIcon();
    void Show();
    // "&Exit": closes the window as its close button does.
    void pop_Exit1Click();
    // From any thread: queues the hand-off's work for the UI thread and returns.
    void PostHandOff();
    // The 2000 ms one-shot start-up timer; an armed timer keeps its count.
    void ArmStartupTimer();
    void StopStartupTimer();

    std::wstring LogText() const;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void Layout();
    void ShowTrayMenu();
    void AppendLine(const std::string& line);
    void AppendPending();

    Win32UiSync& sync_;
    LogGate gate_;
    PendingLogLines pending_;
    std::string timeSeparator_;
    Handlers handlers_;
    TQrCodeForm* qrForm_ = nullptr;
    HWND window_ = nullptr;
    HWND checkBox_ = nullptr;
    HWND memo_ = nullptr;
    NOTIFYICONDATAW tray_{};
    bool trayShown_ = false;
    bool startupTimerArmed_ = false;
};

// The user's time separator from the locale's time format, for the log's time stamps.
std::string LocaleTimeSeparator();

}  // namespace velquor
