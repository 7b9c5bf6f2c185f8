/*
 * Receives command texts from other processes over DDE and passes their lines to a Receiver. Start
 * launches a thread that initialises DDE, registers the service name, reports the outcome through
 * a promise and then pumps messages in Serve. DDE calls ServerCallback from that loop; an execute
 * transaction goes through OnExecute and LinesOfExecuteData to the Receiver. Since the callback
 * gets no object pointer, Serve leaves what it needs in thread-local variables. Stop ends the loop
 * with WM_QUIT and joins the thread, which has by then undone its own DDE setup.
 */
#include "platform/win32/handoff_server_win32.h"

// DDEML's header needs <windows.h> first.
// clang-format off
#include <windows.h>
#include <ddeml.h>
// clang-format on

#include <atomic>
#include <future>
#include <utility>
#include <vector>

#include "common/handoff_text.h"
#include "platform/win32/module_path.h"
#include "platform/win32/single_instance_win32.h"
#include "platform/win32/wide_text.h"

namespace velquor {

// Shared by the owning object and the server thread, which holds only a raw pointer to it, so it
// may be freed only after the thread is joined.
struct Win32HandOffServer::Running {
    std::string topicName;
    Receiver receiver;
    DWORD threadId = 0;
    DWORD instance = 0;
    HSZ service = nullptr;
    HSZ topic = nullptr;
};

namespace {

// The server whose thread is inside DDE's callback; set and cleared on that thread.
thread_local Win32HandOffServer::Receiver* tReceiver = nullptr;
// Claimed in Start and given back in Stop after the join, so a second server object in this
// process is refused meanwhile.
std::atomic<bool> gServing{false};

// Copies of the handles in Running, which the callback cannot reach; the handles stay owned by the
// thread function in Start, which frees them.
struct CallbackState {
    DWORD instance = 0;
    HSZ service = nullptr;
    HSZ topic = nullptr;
};
thread_local CallbackState tState;

// A null `asked` is the client's wildcard and matches anything.
bool Matches(HSZ asked, HSZ ours) {
    // DDE compares string handles without regard to letter case.
    return asked == nullptr || DdeCmpStringHandles(asked, ours) == 0;
}

// The first call only measures. Because the input length is passed explicitly, the size counts no
// terminating NUL and the string needs no trimming.
std::string AnsiToUtf8(std::string_view ansi) {
    if (ansi.empty()) {
        return {};
    }
    const int inLength = static_cast<int>(ansi.size());
    const int size = MultiByteToWideChar(CP_ACP, 0, ansi.data(), inLength, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) {
        MultiByteToWideChar(CP_ACP, 0, ansi.data(), inLength, wide.data(), size);
    }
    return Utf8FromWide(wide);
}

// The most data a text within the limit can take: UTF-16, NUL included.
constexpr DWORD kMaxExecuteData = 2 * (kMaxCommandText + 1);

// Runs the Receiver before acknowledging, so a slow Receiver keeps the client's transaction open.
HDDEDATA OnExecute(HDDEDATA data) {
    // A text over the limit is refused before it is copied, as the hand-off socket drops it.
    const DWORD size = DdeGetData(data, nullptr, 0, 0);
    if (size > kMaxExecuteData) {
        return reinterpret_cast<HDDEDATA>(static_cast<ULONG_PTR>(DDE_FNOTPROCESSED));
    }
    std::vector<unsigned char> bytes(size);
    if (size > 0) {
        DdeGetData(data, bytes.data(), size, 0);
    }
    auto lines = LinesOfExecuteData(bytes.data(), bytes.size());
    if (!lines) {
        return reinterpret_cast<HDDEDATA>(static_cast<ULONG_PTR>(DDE_FNOTPROCESSED));
    }
    if (tReceiver != nullptr && *tReceiver) {
        (*tReceiver)(std::move(*lines));
    }
    return reinterpret_cast<HDDEDATA>(static_cast<ULONG_PTR>(DDE_FACK));
}

// The meaning of the result depends on the transaction: a yes or no for a connect, a data handle
// for a wildcard connect, and status flags for an execute.
HDDEDATA CALLBACK ServerCallback(UINT type, UINT, HCONV, HSZ hsz1, HSZ hsz2, HDDEDATA data,
                                 ULONG_PTR, ULONG_PTR) {
    switch (type) {
        case XTYP_CONNECT:
            // hsz1 is the topic, hsz2 the service the client asked for.
            return reinterpret_cast<HDDEDATA>(static_cast<ULONG_PTR>(
                hsz1 != nullptr && Matches(hsz1, tState.topic) && Matches(hsz2, tState.service)));
        case XTYP_WILDCONNECT: {
            if (!Matches(hsz1, tState.topic) || !Matches(hsz2, tState.service)) {
                return nullptr;
            }
            // The pair of nulls ends the list; DDE reads pairs until it meets one.
            HSZPAIR pairs[2] = {{tState.service, tState.topic}, {nullptr, nullptr}};
            return DdeCreateDataHandle(tState.instance, reinterpret_cast<LPBYTE>(pairs),
                                       sizeof pairs, 0, nullptr, CF_TEXT, 0);
        }
        case XTYP_EXECUTE:
            return OnExecute(data);
        default:
            return nullptr;
    }
}

}  // namespace

std::optional<std::vector<std::string>> LinesOfExecuteData(const unsigned char* data,
                                                           std::size_t size) {
    // Bytes 41 00 42 00 are taken as UTF-16 "AB", bytes 41 42 as ANSI "AB". An ANSI "A" with its
    // NUL, 41 00, also passes for UTF-16 but yields the same "A".
    const bool utf16 = size >= 2 && size % 2 == 0 && data[1] == 0;
    std::string text;
    if (utf16) {
        std::wstring wide;
        for (std::size_t i = 0; i + 1 < size; i += 2) {
            const auto unit = static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
            if (unit == L'\0') {
                break;
            }
            // Tested after the NUL and before the append, so a text of exactly the limit is
            // accepted and one unit more is refused.
            if (wide.size() == kMaxCommandText) {
                return std::nullopt;
            }
            wide.push_back(unit);
        }
        text = Utf8FromWide(wide);
    } else {
        std::string_view ansi(reinterpret_cast<const char*>(data), size);
        ansi = ansi.substr(0, ansi.find('\0'));
        if (ansi.size() > kMaxCommandText) {
            return std::nullopt;
        }
        text = AnsiToUtf8(ansi);
    }
    return SplitCommandText(text);
}

Win32HandOffServer::Win32HandOffServer() = default;

Win32HandOffServer::~Win32HandOffServer() {
    Stop();
}

// Blocks until WM_QUIT arrives. GetMessageW returns 0 for that and -1 on an error, and the test
// for > 0 leaves the loop on both.
void Win32HandOffServer::Serve(Running& running) {
    running.threadId = GetCurrentThreadId();
    tReceiver = &running.receiver;
    tState = {running.instance, running.service, running.topic};
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    tReceiver = nullptr;
}

bool Win32HandOffServer::Start(const std::string& topic, Receiver receiver, std::string& whyNot) {
    Stop();
    // Comes after the Stop above, which frees this object's own claim; what is still set here
    // belongs to another object.
    if (gServing.exchange(true)) {
        whyNot = "another hand-off server runs in this process";
        return false;
    }
    running_ = std::make_unique<Running>(Running{topic, std::move(receiver)});
    Running* running = running_.get();
    std::promise<std::string> started;
    auto startedResult = started.get_future();
    // `started` is captured by reference from Start's stack. That holds because Start waits for
    // the result, so each way through the thread must set it exactly once.
    thread_ = std::thread([running, &started] {
        // Every DDE object belongs to the thread that made it; so does the message loop that
        // delivers its transactions.
        MSG peek;
        // WM_QUIT can be posted only to a thread that has a queue, and Stop may post it before
        // Serve first asks for a message.
        PeekMessageW(&peek, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // makes the queue
        running->threadId = GetCurrentThreadId();
        const UINT initResult =
            DdeInitializeW(&running->instance, ServerCallback,
                           APPCLASS_STANDARD | CBF_FAIL_ADVISES | CBF_FAIL_POKES |
                               CBF_FAIL_REQUESTS | CBF_SKIP_ALLNOTIFICATIONS,
                           0);
        if (initResult != DMLERR_NO_ERROR) {
            started.set_value("DDE could not be started (error " + std::to_string(initResult) +
                              ")");
            return;
        }
        const std::wstring service = WideFromUtf8(DdeServiceNameOf(Utf8FromWide(ModulePath())));
        running->service =
            DdeCreateStringHandleW(running->instance, service.c_str(), CP_WINUNICODE);
        running->topic = DdeCreateStringHandleW(
            running->instance, WideFromUtf8(running->topicName).c_str(), CP_WINUNICODE);
        if (running->service == nullptr || running->topic == nullptr ||
            DdeNameService(running->instance, running->service, nullptr, DNS_REGISTER) == nullptr) {
            started.set_value("the DDE service name could not be registered");
        } else {
            // Must come before Serve, which returns only at shutdown; otherwise Start would wait
            // for as long as the server runs.
            started.set_value(std::string());
            Serve(*running);
            DdeNameService(running->instance, running->service, nullptr, DNS_UNREGISTER);
        }
        // Also reached when registration failed, where either handle may be null.
        if (running->topic != nullptr) {
            DdeFreeStringHandle(running->instance, running->topic);
        }
        if (running->service != nullptr) {
            DdeFreeStringHandle(running->instance, running->service);
        }
        DdeUninitialize(running->instance);
    });
    whyNot = startedResult.get();
    // Stop joins the finished thread and releases gServing, so a later Start can try again.
    if (!whyNot.empty()) {
        Stop();
        return false;
    }
    return true;
}

void Win32HandOffServer::Stop() {
    // An object refused in Start has no thread, so it returns here and leaves the other server's
    // gServing claim alone.
    if (!thread_.joinable()) {
        return;
    }
    PostThreadMessageW(running_->threadId, WM_QUIT, 0, 0);
    // The Receiver must not call Stop: its thread would be joining itself.
    thread_.join();
    running_.reset();
    gServing.store(false);
}

}  // namespace velquor
