#include "ui/win32/desktop_shell_win32.h"

#include <exception>

#include "service/server_lifecycle.h"
#include "ui/logic/about.h"
#include "ui/logic/connection_address.h"
#include "ui/win32/hide_form_win32.h"
#include "ui/win32/qr_code_form_win32.h"

namespace velquor {
namespace {

std::string AddressOrEmpty(ILocalAddresses& addresses) {
    try {
        return GetIpAddress(addresses);
    } catch (const std::exception&) {
        return {};
    }
}

// The application's own hidden window owns the others: owned windows get no taskbar button,
// and as a tool window it gets none itself.
HWND CreateAppWindow() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"VelquorApplication";
    RegisterClassW(&windowClass);
    const HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"Velquor", WS_POPUP, 0, 0, 0,
                                        0, nullptr, nullptr, instance, nullptr);
    SetWindowLongW(window, GWL_EXSTYLE,
                   GetWindowLongW(window, GWL_EXSTYLE) | static_cast<LONG>(WS_EX_TOOLWINDOW));
    return window;
}

}  // namespace

Win32DesktopShell::Win32DesktopShell(ILocalAddresses& addresses, Options options)
    : addresses_(addresses), options_(options), appWindow_(CreateAppWindow()) {
    dialogs_.showMainForm = options_.debugMode;
    dialogs_.appWindow = appWindow_;
    hideForm_ = std::make_unique<THideForm>(
        sync_, AddressOrEmpty(addresses_), options_.debugMode, appWindow_,
        THideForm::Handlers{[this] { qrForm_->ShowForm(); }, [this] { ShowAbout(); },
                            [this] { RequestExit(0); }, [this] { VelquorExecuteMacro(); },
                            [this] {
                                if (startupTimer_) {
                                    startupTimer_();
                                }
                            }});
    qrForm_ = std::make_unique<TQrCodeForm>(
        sync_, [this] { return GetUrl(addresses_, CurrentPort()); }, appWindow_);
    hideForm_->SetQrForm(qrForm_.get());
}

Win32DesktopShell::~Win32DesktopShell() {
    sync_.BeginShutdown();
    powerWorker_.Join();
    qrForm_.reset();
    hideForm_.reset();
    DestroyWindow(appWindow_);
}

ILog& Win32DesktopShell::Log() {
    return *hideForm_;
}

IQrWindowControl& Win32DesktopShell::QrWindow() {
    return *qrForm_;
}

void Win32DesktopShell::RequestExit(int exitCode) {
    exitCode_ = exitCode;
    PostQuitMessage(exitCode);
}

void Win32DesktopShell::PostHandOff() {
    hideForm_->PostHandOff();
}

void Win32DesktopShell::VelquorExecuteMacro() {
    ActOnHandOff(lifecycle_, runEnded_,
                 {[this](const std::string& line) { hideForm_->WriteLog(line); },
                  [this] { qrForm_->ShowForm(); }, [] { BringMessageDlgToFront(); }});
}

std::uint16_t Win32DesktopShell::CurrentPort() const {
    return lifecycle_ != nullptr ? lifecycle_->CurrentPort() : options_.port;
}

void Win32DesktopShell::ShowAbout() {
    MessageDlgCenter(BuildAboutText(GetExeFileVersion()), TMsgDlgType::mtInformation,
                     ButtonBit(TMsgDlgBtn::mbOK), nullptr, dialogs_);
}

int Win32DesktopShell::Run(IHttpServer& server, IPowerEvents* powerEvents) {
    ServerLifecycle lifecycle(
        server, *hideForm_, options_.port, options_.noQr,
        ServerLifecycleHooks{
            [this] { sync_.CallWithoutBound([this] { hideForm_->ArmStartupTimer(); }); },
            [this] { sync_.CallWithoutBound([this] { qrForm_->ShowForm(); }); },
            [this](const std::string& text) {
                sync_.CallWithoutBound([&] {
                    MessageDlgCenter(text, TMsgDlgType::mtError, ButtonBit(TMsgDlgBtn::mbOK),
                                     nullptr, dialogs_);
                    RequestExit(1);
                });
            },
            [this] { sync_.ServePending(); }});
    startupTimer_ = [&lifecycle] { lifecycle.StartupTimer1Timer(); };
    lifecycle_ = &lifecycle;

    hideForm_->ShowTrayIcon();
    if (powerEvents != nullptr) {
        // The system calls back on a thread of its own; the stop it causes waits for
        // connections that may wait for the UI thread, so it runs on the worker.
        powerEvents->Start([this, &lifecycle](PowerEvent event, PowerEventDone done) {
            powerWorker_.Post([&lifecycle, event, done = std::move(done)] {
                lifecycle.OnPowerEvent(event);
                done();
            });
        });
    }

    lifecycle.StartHttpServer();
    dialogs_.mainForm = hideForm_->Handle();
    if (options_.debugMode) {
        hideForm_->Show();
    }

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    if (qrForm_->Visible()) {
        qrForm_->Close();
    }
    if (powerEvents != nullptr) {
        powerEvents->Stop();
    }
    // From here a thread that would wait for the UI thread returns at once, so neither the
    // power worker nor a connection can hold up the stop below.
    sync_.BeginShutdown();
    powerWorker_.Join();
    lifecycle.StopHttpServer();
    hideForm_->StopStartupTimer();
    startupTimer_ = nullptr;
    lifecycle_ = nullptr;
    runEnded_ = true;
    return exitCode_;
}

}  // namespace velquor
