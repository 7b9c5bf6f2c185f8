// velquor.exe as the user starts it: the tray program, a second start that hands over, and a
// start that fails. Runs under Wine on its own desktop; every wait is bounded.
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "target_window.h"

namespace velquor {
namespace {

// A port of the loopback interface that nobody listens on now.
std::uint16_t FreePort() {
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    closesocket(s);
    return ntohs(address.sin_port);
}

// A port held on every address, as another server would hold it, for as long as this lives.
class PortHolder {
public:
    PortHolder() : socket_(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        int length = sizeof address;
        held_ = bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                listen(socket_, 1) == 0 &&
                getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        port_ = ntohs(address.sin_port);
    }
    ~PortHolder() { closesocket(socket_); }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    bool Held() const { return held_; }
    std::wstring Port() const { return std::to_wstring(port_); }

private:
    SOCKET socket_;
    bool held_ = false;
    std::uint16_t port_ = 0;
};

class Program {
public:
    explicit Program(const std::wstring& arguments) {
        std::wstring commandLine = L"\"" VELQUOR_EXE_W L"\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        started_ = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                  nullptr, &startup, &process_) != FALSE;
    }
    ~Program() {
        if (started_) {
            if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
                TerminateProcess(process_.hProcess, 99);
                WaitForSingleObject(process_.hProcess, 5000);
            }
            CloseHandle(process_.hThread);
            CloseHandle(process_.hProcess);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Started() const { return started_; }
    // The exit code once the process has ended within about ten seconds; -1 otherwise. This
    // thread's messages are served meanwhile: a hand-off's DDE connect is sent to every top-level
    // window and waits for each, the test's own too.
    long ExitCode() {
        const ULONGLONG deadline = GetTickCount64() + 10000;
        for (;;) {
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline) {
                return -1;
            }
            const DWORD woken = MsgWaitForMultipleObjects(
                1, &process_.hProcess, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
            if (woken == WAIT_OBJECT_0) {
                break;
            }
            if (woken != WAIT_OBJECT_0 + 1) {
                return -1;
            }
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        DWORD code = 0;
        GetExitCodeProcess(process_.hProcess, &code);
        return static_cast<long>(code);
    }
    DWORD Id() const { return process_.dwProcessId; }

    // A top-level window of this process with the class name, once it exists.
    HWND WaitForWindow(const wchar_t* className) {
        HWND found = nullptr;
        test::PumpMessagesUntil([&] {
            found = FindOwn(className);
            return found != nullptr;
        });
        return found;
    }
    HWND FindOwn(const wchar_t* className) const {
        for (HWND w = FindWindowExW(nullptr, nullptr, className, nullptr); w != nullptr;
             w = FindWindowExW(nullptr, w, className, nullptr)) {
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            if (owner == process_.dwProcessId) {
                return w;
            }
        }
        return nullptr;
    }

private:
    PROCESS_INFORMATION process_{};
    bool started_ = false;
};

std::wstring TextOf(HWND window) {
    // WM_GETTEXT reaches controls of another process, which GetWindowTextW does not.
    wchar_t text[4096] = {};
    SendMessageTimeoutW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text), SMTO_BLOCK, 5000,
                        nullptr);
    return text;
}

std::wstring LogOf(HWND hideForm) {
    return TextOf(FindWindowExW(hideForm, nullptr, L"EDIT", nullptr));
}

bool WaitUntil(const std::function<bool()>& done) {
    return test::PumpMessagesUntil(done);
}

class VelquorProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
};

TEST_F(VelquorProgram, SecondStartEndsAndTheFirstShowsItsQrWindowAtTheWorkAreaCorner) {
    const std::wstring port = std::to_wstring(FreePort());
    Program first(L"/debug /port=" + port);
    ASSERT_TRUE(first.Started());
    const HWND hideForm = first.WaitForWindow(L"VelquorHideForm");
    ASSERT_NE(hideForm, nullptr);
    const HWND qrForm = first.WaitForWindow(L"VelquorQrCodeForm");
    ASSERT_NE(qrForm, nullptr);
    // "/debug" shows the main window with its title and log.
    EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(hideForm) != FALSE; }));
    EXPECT_EQ(TextOf(hideForm).rfind(L"Velquor - ", 0), 0u);
    EXPECT_TRUE(WaitUntil([&] {
        return LogOf(hideForm).find(L"port=" + port) != std::wstring::npos ||
               LogOf(hideForm).find(port) != std::wstring::npos;
    })) << "log: "
        << std::string(LogOf(hideForm).begin(), LogOf(hideForm).end());

    // Two seconds after the start the QR window shows itself; hide it to see the hand-off.
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(qrForm) != FALSE; }));
    PostMessageW(qrForm, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(qrForm) == FALSE; }));

    Program second(L"/port=1");
    ASSERT_TRUE(second.Started());
    EXPECT_EQ(second.ExitCode(), 0);
    EXPECT_EQ(second.FindOwn(L"VelquorHideForm"), nullptr);
    EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(qrForm) != FALSE; }));
    EXPECT_TRUE(
        WaitUntil([&] { return LogOf(hideForm).find(L"Receive DDE.") != std::wstring::npos; }));

    // The QR window is a tool window at the work area's bottom-right corner.
    EXPECT_NE(GetWindowLongW(qrForm, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0);
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    RECT placed{};
    GetWindowRect(qrForm, &placed);
    EXPECT_EQ(placed.right, work.right);
    EXPECT_EQ(placed.bottom, work.bottom);

    // "&Exit" and the close button end the program with 0.
    PostMessageW(hideForm, WM_CLOSE, 0, 0);
    EXPECT_EQ(first.ExitCode(), 0);
}

TEST_F(VelquorProgram, StartThatCannotListenShowsTheErrorAndEndsWithOne) {
    const PortHolder holder;
    ASSERT_TRUE(holder.Held());
    const std::wstring port = holder.Port();

    Program program(L"/port=" + port);
    ASSERT_TRUE(program.Started());
    const HWND box = program.WaitForWindow(L"#32770");
    ASSERT_NE(box, nullptr) << "no error box";
    EXPECT_EQ(TextOf(box), L"\u30A8\u30E9\u30FC");  // "エラー"
    // Centred on the screen: no owner, and the main window is not shown.
    RECT r{};
    GetWindowRect(box, &r);
    EXPECT_LE(std::abs((r.left + r.right) / 2 - GetSystemMetrics(SM_CXSCREEN) / 2), 1);
    EXPECT_LE(std::abs((r.top + r.bottom) / 2 - GetSystemMetrics(SM_CYSCREEN) / 2), 1);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(program.ExitCode(), 1);
}

// After a failed start the QR window would offer a URL that nothing serves: a second start gets
// the error box back in front instead.
TEST_F(VelquorProgram, SecondStartDuringTheErrorBoxBringsItForwardAndShowsNoQrWindow) {
    const PortHolder holder;
    ASSERT_TRUE(holder.Held());
    const std::wstring port = holder.Port();

    Program first(L"/debug /port=" + port);
    ASSERT_TRUE(first.Started());
    const HWND box = first.WaitForWindow(L"#32770");
    ASSERT_NE(box, nullptr) << "no error box";
    const HWND hideForm = first.WaitForWindow(L"VelquorHideForm");
    ASSERT_NE(hideForm, nullptr);
    const HWND qrForm = first.WaitForWindow(L"VelquorQrCodeForm");
    ASSERT_NE(qrForm, nullptr);

    // Another window in front, as when the user has gone on working meanwhile.
    test::TargetWindow other(10, 10, 200, 150);
    ASSERT_EQ(GetForegroundWindow(), other.Handle());

    Program second(L"");
    ASSERT_TRUE(second.Started());
    EXPECT_EQ(second.ExitCode(), 0);
    ASSERT_TRUE(
        WaitUntil([&] { return LogOf(hideForm).find(L"Receive DDE.") != std::wstring::npos; }));
    EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == box; }));
    EXPECT_FALSE(IsWindowVisible(qrForm));

    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(first.ExitCode(), 1);
}

}  // namespace
}  // namespace velquor
