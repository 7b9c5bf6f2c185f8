#include "platform/win32/single_instance_win32.h"

// DDEML's header needs <windows.h> first.
// clang-format off
#include <windows.h>
#include <ddeml.h>
// clang-format on

#include "platform/win32/module_path.h"
#include "platform/win32/wide_text.h"

namespace velquor {
namespace {

// A client gets no transactions it has to answer.
HDDEDATA CALLBACK ClientCallback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) {
    return nullptr;
}

// Each DDE object of the conversation, released on every path out.
class DdeClient {
public:
    DdeClient() {
        if (DdeInitializeA(&instance_, ClientCallback, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR) {
            instance_ = 0;
        }
    }
    ~DdeClient() {
        if (conversation_ != nullptr) {
            DdeDisconnect(conversation_);
        }
        if (topic_ != nullptr) {
            DdeFreeStringHandle(instance_, topic_);
        }
        if (instance_ != 0) {
            DdeUninitialize(instance_);
        }
    }
    DdeClient(const DdeClient&) = delete;
    DdeClient& operator=(const DdeClient&) = delete;

    bool Connect(const std::string& topic) {
        if (instance_ == 0) {
            return false;
        }
        topic_ = DdeCreateStringHandleA(instance_, AnsiFromUtf8(topic).c_str(), CP_WINANSI);
        if (topic_ == nullptr) {
            return false;
        }
        // No service name: whichever server accepts the topic answers.
        conversation_ = DdeConnect(instance_, nullptr, topic_, nullptr);
        return conversation_ != nullptr;
    }

    bool Execute(std::string text) {
        // The command text ends in its NUL; the data must include it.
        if (text.empty() || text.back() != '\0') {
            text.push_back('\0');
        }
        DWORD outcome = 0;
        // The server acknowledges once the lines are handed on; what the receiver then does is
        // not waited for.
        const HDDEDATA result = DdeClientTransaction(
            reinterpret_cast<LPBYTE>(text.data()), static_cast<DWORD>(text.size()), conversation_,
            nullptr, CF_TEXT, XTYP_EXECUTE, kExecuteTimeoutMs, &outcome);
        return result != nullptr;
    }

private:
    static constexpr DWORD kExecuteTimeoutMs = 5000;
    DWORD instance_ = 0;
    HSZ topic_ = nullptr;
    HCONV conversation_ = nullptr;
};

}  // namespace

NamedMutexResult Win32SingleInstance::CreateNamedMutex(const std::string& name) {
    const HANDLE handle = CreateMutexW(nullptr, FALSE, WideFromUtf8(name).c_str());
    if (handle == nullptr) {
        return NamedMutexResult::Failed;
    }
    return GetLastError() == ERROR_ALREADY_EXISTS ? NamedMutexResult::AlreadyExists
                                                  : NamedMutexResult::Created;
}

bool Win32SingleInstance::SendHandOff(const std::string& topic, std::string_view commandText) {
    DdeClient client;
    if (!client.Connect(topic)) {
        return false;
    }
    // The running instance answers by bringing a window to the front, which Windows allows a
    // background process only when the one the user has just started lets it.
    AllowSetForegroundWindow(ASFW_ANY);
    // ANSI: the bytes up to the NUL are converted, the NUL stays.
    std::string text(commandText.substr(0, commandText.find('\0')));
    return client.Execute(AnsiFromUtf8(text));
}

std::string Win32SingleInstance::ExecutablePath() {
    return Utf8FromWide(ModulePath());
}

std::string DdeServiceNameOf(std::string_view executablePath) {
    const auto slash = executablePath.find_last_of("\\/");
    std::string_view name =
        slash == std::string_view::npos ? executablePath : executablePath.substr(slash + 1);
    return std::string(name.substr(0, name.find('.')));
}

}  // namespace velquor
