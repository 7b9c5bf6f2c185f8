#include "ui/win32/message_dlg_win32.h"

#include <vector>

#include "platform/win32/wide_text.h"

namespace velquor {
namespace {

std::optional<PixelRect> RectOf(HWND window) {
    RECT r{};
    if (window == nullptr || !GetWindowRect(window, &r)) {
        return std::nullopt;
    }
    return PixelRect{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// The box being shown on this thread and where it goes; read by the hook that catches its
// activation.
struct Placement {
    std::optional<PixelRect> reference;
    // Snapping is for a box centred over a window of an application in the foreground.
    bool snap = false;
    SnapSettingSource snapSetting;
    HHOOK hook = nullptr;
    bool placed = false;
    HWND box = nullptr;
};
thread_local Placement* tPlacement = nullptr;

// The buttons of a box as it is being activated, and which of them is its default one.
struct Buttons {
    std::vector<DialogControl> controls;
    int defaultId = -1;
};

BOOL CALLBACK CollectButton(HWND child, LPARAM lParam) {
    wchar_t className[16] = {};
    GetClassNameW(child, className, 16);
    if (lstrcmpiW(className, L"Button") != 0) {
        return TRUE;
    }
    const auto style = static_cast<DWORD>(GetWindowLongW(child, GWL_STYLE));
    const DWORD kind = style & BS_TYPEMASK;
    RECT client{};
    GetClientRect(child, &client);
    POINT origin{0, 0};
    ClientToScreen(child, &origin);
    auto* buttons = reinterpret_cast<Buttons*>(lParam);
    // The default button's style may come only once it has the focus (Wine); the box names it
    // from its creation on.
    const bool isDefault = kind == BS_DEFPUSHBUTTON || GetDlgCtrlID(child) == buttons->defaultId;
    buttons->controls.push_back({kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON,
                                 isDefault,
                                 {origin.x, origin.y, client.right, client.bottom}});
    return TRUE;
}

constexpr UINT_PTR kSnapTimer = 0x5A;
thread_local SnapSettingSource tSnapSetting;

// The cursor to the box's default button when the setting is on.
void SnapToDefault(HWND dialog, const SnapSettingSource& setting) {
    Buttons buttons;
    const auto defId = static_cast<DWORD>(SendMessageW(dialog, DM_GETDEFID, 0, 0));
    if (HIWORD(defId) == DC_HASDEFID) {
        buttons.defaultId = LOWORD(defId);
    }
    EnumChildWindows(dialog, CollectButton, reinterpret_cast<LPARAM>(&buttons));
    if (const auto target = SnapTarget(setting, buttons.controls)) {
        SetCursorPos(target->X, target->Y);
    }
}

void CALLBACK SnapLater(HWND dialog, UINT, UINT_PTR timer, DWORD) {
    KillTimer(dialog, timer);
    SnapToDefault(dialog, tSnapSetting);
}

void PlaceDialog(HWND dialog, const Placement& placement) {
    const std::optional<PixelRect>& reference = placement.reference;
    const std::optional<PixelRect> own = RectOf(dialog);
    if (!own) {
        return;
    }
    PixelRect around{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (reference) {
        around = *reference;
    }
    const DialogPlace place = CenterDialog(around, own->Width, own->Height);
    SetWindowPos(dialog, nullptr, place.Left, place.Top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

    if (placement.snap) {
        // The box's buttons take their final place and default only after its activation
        // (Wine lays them out later still): the cursor goes there at the first turn of the
        // box's modal loop, before the user can act on it.
        tSnapSetting = placement.snapSetting;
        SetTimer(dialog, kSnapTimer, USER_TIMER_MINIMUM, SnapLater);
    }
}

LRESULT CALLBACK CbtHook(int code, WPARAM wParam, LPARAM lParam) {
    Placement* placement = tPlacement;
    if (code == HCBT_ACTIVATE && placement != nullptr && !placement->placed) {
        placement->placed = true;
        placement->box = reinterpret_cast<HWND>(wParam);
        PlaceDialog(reinterpret_cast<HWND>(wParam), *placement);
    }
    return CallNextHookEx(placement != nullptr ? placement->hook : nullptr, code, wParam, lParam);
}

UINT IconOf(TMsgDlgType type) {
    switch (type) {
        case TMsgDlgType::mtWarning:
            return MB_ICONWARNING;
        case TMsgDlgType::mtError:
            return MB_ICONERROR;
        case TMsgDlgType::mtInformation:
            return MB_ICONINFORMATION;
        case TMsgDlgType::mtConfirmation:
            return MB_ICONQUESTION;
        case TMsgDlgType::mtCustom:
            break;
    }
    return 0;
}

// The system's box offers fixed button sets; the nearest one to the set asked for.
UINT ButtonsOf(TMsgDlgButtons buttons) {
    const bool yes = HasButton(buttons, TMsgDlgBtn::mbYes);
    const bool no = HasButton(buttons, TMsgDlgBtn::mbNo);
    const bool cancel = HasButton(buttons, TMsgDlgBtn::mbCancel);
    if (yes && no) {
        return cancel ? MB_YESNOCANCEL : MB_YESNO;
    }
    if (HasButton(buttons, TMsgDlgBtn::mbRetry) && cancel) {
        return MB_RETRYCANCEL;
    }
    if (HasButton(buttons, TMsgDlgBtn::mbAbort)) {
        return MB_ABORTRETRYIGNORE;
    }
    return cancel ? MB_OKCANCEL : MB_OK;
}

int ModalResultOfCommand(int command) {
    switch (command) {
        case IDOK:
            return ModalResultOf(TMsgDlgBtn::mbOK);
        case IDCANCEL:
            return ModalResultOf(TMsgDlgBtn::mbCancel);
        case IDYES:
            return ModalResultOf(TMsgDlgBtn::mbYes);
        case IDNO:
            return ModalResultOf(TMsgDlgBtn::mbNo);
        case IDABORT:
            return ModalResultOf(TMsgDlgBtn::mbAbort);
        case IDRETRY:
            return ModalResultOf(TMsgDlgBtn::mbRetry);
        case IDIGNORE:
            return ModalResultOf(TMsgDlgBtn::mbIgnore);
        default:
            return mrNone;
    }
}

// One of this process's windows is the foreground window.
bool ApplicationActive() {
    DWORD process = 0;
    const HWND foreground = GetForegroundWindow();
    return foreground != nullptr && GetWindowThreadProcessId(foreground, &process) != 0 &&
           process == GetCurrentProcessId();
}

}  // namespace

void BringMessageDlgToFront() {
    // The innermost box: one opened from another's modal loop is the one that takes input.
    if (tPlacement == nullptr || tPlacement->box == nullptr || !IsWindow(tPlacement->box)) {
        return;
    }
    if (IsIconic(tPlacement->box)) {
        ShowWindow(tPlacement->box, SW_RESTORE);
    }
    SetForegroundWindow(tPlacement->box);
    BringWindowToTop(tPlacement->box);
}

std::optional<bool> SnapToDefaultButton() {
    BOOL snap = FALSE;
    if (!SystemParametersInfoW(SPI_GETSNAPTODEFBUTTON, 0, &snap, 0)) {
        return std::nullopt;
    }
    return snap != FALSE;
}

int MessageDlgCenter(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, HWND owner,
                     const Win32DialogContext& context) {
    Placement placement;
    placement.reference = DialogReference(
        RectOf(owner), context.showMainForm ? RectOf(context.mainForm) : std::nullopt);
    // Asked before the box exists: showing it makes the application active.
    placement.snap = placement.reference.has_value() && ApplicationActive();
    placement.snapSetting = context.snapSetting;
    const std::string caption(DialogCaption(type).value_or("Velquor"));

    Placement* outer = tPlacement;
    tPlacement = &placement;
    placement.hook = SetWindowsHookExW(WH_CBT, CbtHook, nullptr, GetCurrentThreadId());
    const int command = MessageBoxW(owner != nullptr ? owner : context.appWindow,
                                    WideFromUtf8(text).c_str(), WideFromUtf8(caption).c_str(),
                                    IconOf(type) | ButtonsOf(buttons) | MB_SETFOREGROUND);
    if (placement.hook != nullptr) {
        UnhookWindowsHookEx(placement.hook);
    }
    tPlacement = outer;
    return ModalResultOfCommand(command);
}

}  // namespace velquor
