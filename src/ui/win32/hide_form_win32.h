#pragma once

// The shell's header needs <windows.h> first.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <functional>
#include <string>

#include "ui/logic/activity_log.h"
#include "ui/logic/main_window.h"
#include "ui/logic/pairing_menu.h"
#include "ui/win32/window_class.h"

namespace velquor {

class TQrCodeForm;

// The main window: hidden unless "/debug", it shows the activity log in its memo below the
// "&Logging" box and owns the tray icon with its menu.
class THideForm final : public ActivityLog, public IMainWindow {
public:
    // The shell's notification message of the tray icon; the mouse message is in lParam.
    static constexpr UINT kTrayMessage = WM_APP + 10;

    struct Handlers {
        std::function<void()> showUrl;  // tray click and "&URL..."
        std::function<void()> about;    // "&About..."
        // The window was closed (the QR window is closed already): end the program.
        std::function<void()> closed;
        std::function<void()> startupTimer;
        std::function<void()> requirePairing;  // "Require &pairing key"
        std::function<void()> newPairingKey;   // "&New pairing key"
    };

    // The title becomes "Velquor - " + address (empty when there is none).
    THideForm(UiCallQueue& sync, const std::string& address, bool debugMode, HWND owner,
              Handlers handlers);
    ~THideForm() override;
    THideForm(const THideForm&) = delete;
    THideForm& operator=(const THideForm&) = delete;

    HWND Handle() const { return window_; }
    void SetQrForm(TQrCodeForm* qrForm) { qrForm_ = qrForm; }

    ILog& Log() override { return *this; }
    void ShowTrayIcon() override;
    // From the next time the menu opens.
    void ShowPairingItems(const PairingMenuState& state) override { pairingItems_ = state; }
    void Show();
    // "&Exit": closes the window as its close button does.
    void pop_Exit1Click();
    // The one-shot start-up timer; an armed timer keeps its count.
    void ArmStartupTimer(int intervalMs);
    void StopStartupTimer();

private:
    friend class WindowClass<THideForm>;

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void Layout();
    void ShowTrayMenu();
    void AppendLine(const std::string& line);

    Handlers handlers_;
    TQrCodeForm* qrForm_ = nullptr;
    HWND window_ = nullptr;
    HWND panel_ = nullptr;
    HWND checkBox_ = nullptr;
    HWND memo_ = nullptr;
    HFONT font_ = nullptr;
    NOTIFYICONDATAW tray_{};
    bool trayShown_ = false;
    bool startupTimerArmed_ = false;
    PairingMenuState pairingItems_;
};

// The user's time separator from the locale's time format, for the log's time stamps.
std::string LocaleTimeSeparator();

}  // namespace velquor
