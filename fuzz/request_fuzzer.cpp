// Bytes from the network, as the server takes them: through the reader (whole, and again in
// pieces whose size the first byte picks), into the request record and the dispatcher, whose
// look at the head alone must not refuse what the whole request would not; and the same bytes,
// line by line, as the messages of an input stream. Beyond the sanitizers' findings it aborts on
// a split that changes a complete request, a log line that holds a control character, a served
// file that is not one of the web folder's, and a stream message not answered exactly once with
// a well-formed answer.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "api/input_api.h"
#include "api/input_job.h"
#include "api/input_stream.h"
#include "api/qr_window.h"
#include "common/log.h"
#include "http/decode.h"
#include "http/dispatcher.h"
#include "http/server/request_reader.h"
#include "http/server/request_record.h"
#include "platform/input.h"
#include "support/null_input.h"

namespace velquor {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kIndex = "<html>the page</html>";
constexpr std::string_view kApp = "console.log('the script');";

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "request_fuzzer: %s\n", what);
    std::abort();
}

// The input thread without the thread: every job runs and is handed over at once.
class InlineQueue final : public IInputQueue {
public:
    explicit InlineQueue(IInput& input) : input_(input) {}
    void Submit(InputJob job) override {
        job.run(input_);
        input_.Flush();
        job.done(true);
    }

private:
    IInput& input_;
};

class NullQrWindow final : public IQrWindowControl {
public:
    QrGeometry CurrentGeometry() const override { return {219, 240, 100, 200}; }
    void Apply(const TQrFormSync&) override {}
    void CloseIfVisible() override {}
    void CloseSoonIfVisible() override {}
};

// Open, so that every request makes its line; a line must stay one line.
class CheckingLog final : public ILog {
public:
    bool GateOpen() const override { return true; }
    void WriteLog(const std::string& text) override {
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7F) {
                Fail("a control character in a log line");
            }
        }
    }
};

// A web folder of its own under the temporary folder, removed at exit.
struct WebFolder {
    WebFolder()
        : path(fs::temp_directory_path() /
               ("velquor-fuzz-web-" + std::to_string(std::random_device{}()))) {
        fs::create_directories(path);
        std::ofstream(path / "index.html", std::ios::binary) << kIndex;
        std::ofstream(path / "app.js", std::ios::binary) << kApp;
    }
    ~WebFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

struct Fixture {
    WebFolder web;
    testing::NullInput input;
    InlineQueue queue{input};
    NullQrWindow qrWindow;
    CheckingLog log;
    InputApi api{queue, qrWindow};
    RequestDispatcher dispatcher{web.path, api, qrWindow, log, "fuzzhost"};
};

// Everything a stream session says, with its work run at once.
class RecordingOutput final : public IStreamOutput {
public:
    void Send(std::string text) override { answers.push_back(std::move(text)); }
    void Close(std::uint16_t) override { closed = true; }
    void RunMayWait(std::function<void()> work) override { work(); }
    std::vector<std::string> answers;
    bool closed = false;
};

// "<digits> <three digits>" and, after a space, text without control characters.
bool IsWellFormedAnswer(std::string_view answer) {
    const auto space = answer.find(' ');
    if (space == 0 || space == std::string_view::npos ||
        answer.substr(0, space).find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    const std::string_view rest = answer.substr(space + 1);
    if (rest.size() < 3 ||
        rest.substr(0, 3).find_first_not_of("0123456789") != std::string_view::npos ||
        (rest.size() > 3 && rest[3] != ' ')) {
        return false;
    }
    for (const char c : rest) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

void CheckStream(Fixture& fixture, std::string_view bytes) {
    auto output = std::make_shared<RecordingOutput>();
    TIdHTTPRequestInfo handshake;
    handshake.Document = "/stream.api";
    handshake.Host = "fuzzhost";
    handshake.RemoteIP = "192.0.2.1";
    TIdHTTPResponseInfo refusal;
    auto session = fixture.dispatcher.OpenStream(handshake, output, refusal);
    if (!session) {
        Fail("a stream under the guards was refused");
    }
    std::size_t operations = 0;
    while (!bytes.empty()) {
        const auto end = bytes.find('\n');
        const std::string_view message = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        session->OnMessage(message);
        // Without a key required, a key message is taken silently and all else is answered.
        if (!message.starts_with("key ")) {
            ++operations;
        }
        if (output->answers.size() != operations) {
            Fail("a stream message was not answered exactly once");
        }
    }
    for (const auto& answer : output->answers) {
        if (!IsWellFormedAnswer(answer)) {
            Fail("a stream answer is not well formed");
        }
    }
    if (output->closed) {
        Fail("a stream without a key required was closed");
    }
}

bool SameOutcome(const RequestReader& a, const RequestReader& b) {
    using Result = RequestReader::Result;
    const auto badOrUnfinished = [](Result r) { return r != Result::Complete; };
    if (a.Last() != b.Last()) {
        // Beast judges the head as far as it has it: a fault may show before its end has come,
        // while the same bytes in pieces wait for the end first. Both refuse once it comes.
        return badOrUnfinished(a.Last()) && badOrUnfinished(b.Last());
    }
    if (a.Last() != RequestReader::Result::Complete) {
        return true;
    }
    const RawRequest& x = a.Request();
    const RawRequest& y = b.Request();
    return x.method == y.method && x.target == y.target && x.host == y.host &&
           x.origin == y.origin && x.contentType == y.contentType &&
           x.secFetchSite == y.secFetchSite && x.body == y.body &&
           x.expectsContinue == y.expectsContinue && a.Leftover() == b.Leftover();
}

void CheckServedFile(TIdHTTPResponseInfo& response) {
    // Only files are checked: the input API answers with a stream of its own text.
    if (dynamic_cast<std::ifstream*>(response.ContentStream.get()) == nullptr) {
        return;
    }
    // Bounded: a name that escaped the folder might be a device that never ends.
    std::string head(kApp.size() + kIndex.size() + 1, '\0');
    response.ContentStream->read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(response.ContentStream->gcount()));
    if (head != kIndex && head != kApp) {
        Fail("served a file that is not in the web folder");
    }
}

}  // namespace
}  // namespace velquor

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velquor;
    static Fixture fixture;
    if (size == 0) {
        return 0;
    }
    const std::size_t piece = data[0] == 0 ? size : data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    RequestReader whole;
    whole.Feed(bytes);
    RequestReader split;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        split.Feed(bytes.substr(at, piece));
    }
    if (!SameOutcome(whole, split)) {
        Fail("the outcome depends on how the bytes were split");
    }
    CheckStream(fixture, bytes);
    if (whole.Last() != RequestReader::Result::Complete ||
        !IsHandledMethod(whole.Request().method)) {
        return 0;
    }
    const TIdHTTPRequestInfo request = MakeRequestRecord(whole.Request());
    static_cast<void>(fixture.dispatcher.MayWait(request));
    TIdHTTPResponseInfo response;
    try {
        fixture.dispatcher.IdHTTPServer1CommandGet(request, response);
    } catch (const ServiceUnavailable&) {
        // The server's 503.
    } catch (const std::exception&) {
        // The server's 500; the dispatcher itself should not get here.
        Fail("the dispatcher threw");
    }
    if (response.Deferred) {
        // An input request's answer comes through its completion, exactly once.
        int answers = 0;
        TIdHTTPResponseInfo final;
        response.Deferred([&](TIdHTTPResponseInfo answer) {
            ++answers;
            final = std::move(answer);
        });
        if (answers != 1) {
            Fail("a deferred answer did not come exactly once");
        }
        response = std::move(final);
    }
    CheckServedFile(response);
    TIdHTTPResponseInfo onHead;
    if (fixture.dispatcher.RefusesHead(request, onHead) &&
        (onHead.ResponseNo != response.ResponseNo || response.ResponseNo < 400)) {
        Fail("refused on the head what the whole request was not refused for");
    }
    return 0;
}
