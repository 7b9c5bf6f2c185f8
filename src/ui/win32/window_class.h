#pragma once

#include <windows.h>

namespace velquor {

// The window procedure of a class whose windows each belong to one object of Target: the
// object passes itself to CreateWindowExW as the creation parameter, and every message from
// WM_NCCREATE on finds it in the window's user data. Target declares this class a friend and
// has
//   HWND Handle() const;  // null until CreateWindowExW has returned
//   LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
// Messages sent while the window is being created, before the object holds its handle, and
// after the object has cleared the user data, get the default treatment.
template <typename Target>
class WindowClass {
public:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* target = reinterpret_cast<Target*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (target == nullptr || target->Handle() == nullptr) {
            return DefWindowProcW(window, message, wParam, lParam);
        }
        return target->Handle(message, wParam, lParam);
    }
};

}  // namespace velquor
