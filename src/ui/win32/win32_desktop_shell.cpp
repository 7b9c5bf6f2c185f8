/*
 * Ties the desktop session to its Win32 windows. It creates a hidden owner window, the main form
 * and the QR form, routes their events to the session through callbacks, and carries out the
 * session's requests for timers, message boxes and the message loop. The forms live from the
 * constructor to the destructor, and the owner window outlives both.
 */
#include "ui/win32/win32_desktop_shell.h"

#include "ui/win32/hide_form_win32.h"
#include "ui/win32/qr_code_form_win32.h"

namespace velquor {
namespace {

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
    SetWindowLongW(window, GWL_EXSTYLE, static_cast<LONG>(WS_EX_TOOLWINDOW));
    return window;
}

}  // namespace

Win32DesktopShell::Win32DesktopShell(ILocalAddresses& addresses, Options options)
    : DesktopSession(*this, sync_, addresses, options), appWindow_(CreateAppWindow()) {
    dialogs_.showMainForm = options.debugMode;
    dialogs_.appWindow = appWindow_;
    hideForm_ = std::make_unique<THideForm>(
        sync_, TitleAddress(), options.debugMode, appWindow_,
        THideForm::Handlers{[this] { UserAsksForUrl(); }, [this] { ShowAbout(); },
                            [this] { RequestExit(0); }, [this] { StartupTimer1Timer(); },
                            [this] { PairingItems().RequireClicked(); },
                            [this] { PairingItems().NewKeyClicked(); }});
    // The URL is fetched through a callback at each request, so the form holds no copy made at
    // construction.
    qrForm_ = std::make_unique<TQrCodeForm>(
        sync_, [this] { return Url(); }, appWindow_);
    qrForm_->SetLocalUrlSource([this] { return LocalUrl(); });
    hideForm_->SetQrForm(qrForm_.get());
    SetWindows(*hideForm_, *qrForm_);
}

Win32DesktopShell::~Win32DesktopShell() {
    EndSession();
    qrForm_.reset();
    hideForm_.reset();
    // Last, because destroying an owner also destroys the windows it owns, and the forms destroy
    // their own.
    DestroyWindow(appWindow_);
}

void Win32DesktopShell::ShowMainWindow() {
    hideForm_->Show();
}

void Win32DesktopShell::MainWindowCreated() {
    // Until this is set, message boxes find no main window and are centred on the screen.
    dialogs_.mainForm = hideForm_->Handle();
}

void Win32DesktopShell::ArmStartupTimer(int intervalMs) {
    hideForm_->ArmStartupTimer(intervalMs);
}

void Win32DesktopShell::StopStartupTimer() {
    hideForm_->StopStartupTimer();
}

void Win32DesktopShell::ShowMessageDlg(const std::string& text, TMsgDlgType type) {
    // No owner is given, so the box is owned by the application window, yet centred over the main
    // window if that is shown, else on the screen.
    MessageDlgCenter(text, type, ButtonBit(TMsgDlgBtn::mbOK), nullptr, dialogs_);
}

void Win32DesktopShell::RaiseMessageDlg() {
    BringMessageDlgToFront();
}

void Win32DesktopShell::QuitLoop(int exitCode) {
    // Posts WM_QUIT, which makes GetMessageW in RunLoop return 0 and so ends the loop.
    PostQuitMessage(exitCode);
}

void Win32DesktopShell::RunLoop() {
    MSG message;
    // GetMessageW returns -1 on an error, so the test is for more than zero: a plain truth test
    // would go on with an invalid message.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace velquor
