/*
 * Joins the desktop session to Win32 in both directions. DesktopShell creates the hidden owner
 * window, the main window and the QR window, and gives the forms handlers that call back into the
 * session. DesktopFrontEnd carries the session's own requests to those windows, to the dialogs and
 * to the message loop.
 */
#include "ui/win32/desktop_shell_win32.h"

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

DesktopShell::DesktopShell(ILocalAddresses& addresses, Options options)
    : DesktopSession(frontEnd_, sync_, addresses, options), appWindow_(CreateAppWindow()) {
    dialogs_.showMainForm = options.debugMode;
    dialogs_.appWindow = appWindow_;
    hideForm_ = std::make_unique<THideForm>(
        sync_, TitleAddress(), options.debugMode, appWindow_,
        THideForm::Handlers{[this] { UserAsksForUrl(); }, [this] { ShowAbout(); },
                            [this] { RequestExit(0); }, [this] { StartupTimer1Timer(); },
                            [this] { PairingItems().RequireClicked(); },
                            [this] { PairingItems().NewKeyClicked(); }});
    qrForm_ = std::make_unique<TQrCodeForm>(
        sync_, [this] { return Url(); }, appWindow_);
    // The main form closes the QR window along with itself and the front end drives both, so the
    // links wait until both exist.
    hideForm_->SetQrForm(qrForm_.get());
    frontEnd_.SetWindows(*hideForm_, *qrForm_);
}

DesktopShell::~DesktopShell() {
    // The session ends while both windows still exist. The owner window goes last, because
    // destroying an owner also destroys the windows it owns, which the forms are to do themselves.
    EndSession();
    qrForm_.reset();
    hideForm_.reset();
    DestroyWindow(appWindow_);
}

void DesktopFrontEnd::ShowMainWindow() {
    shell_.hideForm_->Show();
}

void DesktopFrontEnd::MainWindowCreated() {
    shell_.dialogs_.mainForm = shell_.hideForm_->Handle();
}

void DesktopFrontEnd::ArmStartupTimer(int intervalMs) {
    shell_.hideForm_->ArmStartupTimer(intervalMs);
}

void DesktopFrontEnd::StopStartupTimer() {
    shell_.hideForm_->StopStartupTimer();
}

void DesktopFrontEnd::ShowMessageDlg(const std::string& text, TMsgDlgType type) {
    MessageDlgCenter(text, type, ButtonBit(TMsgDlgBtn::mbOK), nullptr, shell_.dialogs_);
}

void DesktopFrontEnd::RaiseMessageDlg() {
    BringMessageDlgToFront();
}

void DesktopFrontEnd::QuitLoop(int exitCode) {
    // The quit request goes to the calling thread's queue, so this must run on the UI thread; made
    // before RunLoop starts, it still ends the loop.
    PostQuitMessage(exitCode);
}

void DesktopFrontEnd::RunLoop() {
    MSG message;
    // GetMessageW gives 0 for WM_QUIT and -1 on an error, and the loop ends on both.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace velquor
