#include "ui/win32/ui_sync_win32.h"

namespace velquor {
namespace {

constexpr wchar_t kClassName[] = L"VelquorUiSync";
constexpr UINT kWake = WM_APP + 1;

}  // namespace

Win32UiSync::Win32UiSync() : uiThread_(GetCurrentThreadId()) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClassName;
    RegisterClassW(&windowClass);
    window_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              windowClass.hInstance, nullptr);
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Win32UiSync::~Win32UiSync() {
    BeginShutdown();
    DestroyWindow(window_);
}

LRESULT CALLBACK Win32UiSync::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kWake) {
        if (auto* self = reinterpret_cast<Win32UiSync*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
            self->ServePending();
        }
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool Win32UiSync::Call(const std::function<void()>& operation) {
    if (OnUiThread()) {
        operation();
        return true;
    }
    auto job = std::make_shared<Job>();
    job->operation = &operation;
    std::unique_lock<std::mutex> lock(mutex_);
    if (shuttingDown_) {
        return false;
    }
    queue_.push_back(job);
    PostMessageW(window_, kWake, 0, 0);
    finished_.wait(lock, [&] { return job->finished || shuttingDown_; });
    if (job->error) {
        std::rethrow_exception(job->error);
    }
    return job->ran;
}

void Win32UiSync::ServePending() {
    if (!OnUiThread()) {
        return;
    }
    for (;;) {
        std::shared_ptr<Job> job;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (queue_.empty()) {
                return;
            }
            job = queue_.front();
            queue_.pop_front();
        }
        try {
            (*job->operation)();
        } catch (...) {
            job->error = std::current_exception();
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            job->ran = true;
            job->finished = true;
        }
        finished_.notify_all();
    }
}

void Win32UiSync::BeginShutdown() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        shuttingDown_ = true;
        for (const auto& job : queue_) {
            job->finished = true;
        }
        queue_.clear();
    }
    finished_.notify_all();
}

}  // namespace velquor
