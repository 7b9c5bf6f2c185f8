/*
 * Sends requests through RequestDispatcher and compares status, headers, body and log line. A
 * request passes the checks on its path, host, origin and key header, then goes either to a file
 * in the web folder or to InputApi, whose input runs through a queue into a recording fake. Input
 * may be answered later, so tests settle the response before reading it. The host check, the log
 * line, the early refusal on a request's head and the question whether a request may wait are also
 * tested on their own.
 */
#include "http/dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string_view>
#include <system_error>

#include "api/input_api.h"
#include "http/decode.h"
#include "service/input_queue.h"
#include "support/deferred.h"
#include "support/fakes.h"
#include "support/recording_input.h"

namespace velquor {
namespace {

namespace fs = std::filesystem;

// The exact page expected for an error status; tests compare against it whole, so a change of the
// markup has to be made here too.
std::string ErrorPage(int code) {
    return "<html><head><meta name=\"robots\" content=\"noindex, nofollow\" /></head><body>" +
           std::to_string(code) + "</body></html>";
}

// A response carries its body either as text or as a stream, and one with neither counts as empty.
// Reading uses the stream up, so a second call on the same response would return nothing.
std::string BodyOf(TIdHTTPResponseInfo& response) {
    if (!response.ContentText.empty()) {
        return response.ContentText;
    }
    if (!response.ContentStream) {
        return {};
    }
    return std::string(std::istreambuf_iterator<char>(*response.ContentStream), {});
}

// Gives each test its own web folder and a dispatcher wired to recording fakes for the input, the
// QR window and the log. The queue and the API between them are the real ones.
class Dispatcher : public ::testing::Test {
protected:
    void SetUp() override {
        // A folder with a script's name: "/x.js" passes the name checks but must be answered 404.
        // The call also creates the web folder itself.
        fs::create_directories(folder_ / "x.js");
        for (const char* name :
             {"index.html", "app.js", "subapp.js", "b.js", "style.css", "favicon.ico", "page.htm",
              "manifest.webmanifest", "icon-192.png", "icon-512.png", "apple-touch-icon.png",
              "image.png", "other.webmanifest"}) {
            // Each file's content names the file, so a body shows which one was served.
            std::ofstream(folder_ / name, std::ios::binary) << "content of " << name;
        }
        // Windows lets only privileged processes make links: a copy serves the same request.
        std::error_code linkError;
        fs::create_symlink(folder_ / "app.js", folder_ / "link.js", linkError);
        if (linkError == std::errc::function_not_supported ||
            linkError == std::errc::operation_not_permitted) {
            // Only the two errors that mean links are unavailable lead here. Any other error is
            // thrown, so that the test fails in its setup and not later with a puzzling 404.
            fs::copy_file(folder_ / "app.js", folder_ / "link.js");
        } else if (linkError) {
            throw fs::filesystem_error("create_symlink", linkError);
        }
    }
    void TearDown() override { fs::remove_all(folder_); }

    // With the header our page sends on every request, unless `keyHeader` is nothing.
    TIdHTTPResponseInfo Run(const std::string& target,
                            std::optional<std::string> keyHeader = std::string()) {
        // Fills in the request from a raw target as the decoding functions deliver it, so the
        // tables can hold targets the way a browser sends them.
        TIdHTTPRequestInfo request;
        request.Command = "GET";
        request.Document = DecodeDocument(target);
        request.Params = DecodeParams(QueryOf(target));
        request.PairingKey = std::move(keyHeader);
        return Run(request);
    }
    TIdHTTPResponseInfo Run(const TIdHTTPRequestInfo& request) {
        TIdHTTPResponseInfo response;
        dispatcher_.IdHTTPServer1CommandGet(request, response);
        // Completes a deferred answer, so the callers see the final status and body and the log
        // line has been written.
        return testing::Settled(std::move(response));
    }

    // The random number keeps test runs that share the temporary folder apart.
    fs::path folder_ =
        fs::temp_directory_path() / ("velquor-web-" + std::to_string(std::random_device{}()));
    testing::RecordingInput input_;
    testing::RecordingQrWindow qr_;
    testing::RecordingLog log_;
    // Declaration order matters from here on: the queue refers to the input, the API to the queue,
    // and the dispatcher to the folder, API, window and log. Members are destroyed in reverse, so
    // none outlives what it refers to.
    InputQueue queue_{input_};
    InputApi api_{queue_, qr_};
    RequestDispatcher dispatcher_{folder_, api_, qr_, log_, "mypc", "mypc-2.local"};
};

// One request target with everything that can be observed about its answer.
struct Outcome {
    const char* target;
    int status;
    const char* contentType;  // the Content-Type header
    const char* body;         // nullptr: the error page of the status
    const char* logLine;
    friend void PrintTo(const Outcome& o, std::ostream* os) { *os << o.target; }
};

class DispatcherOutcome : public Dispatcher, public ::testing::WithParamInterface<Outcome> {};

TEST_P(DispatcherOutcome, StatusTypeBodyAndLogLine) {
    // A copy, because the expectation for one row may be replaced below.
    Outcome o = GetParam();
    // The file system decides how a name's letter case matches: Windows' finds index.html.
    if (std::string_view(o.target) == "/INDEX.HTML" && fs::exists(folder_ / "INDEX.HTML")) {
        o = {o.target, 200, "text/html; charset=utf-8", "content of index.html",
             "Get(200) /INDEX.HTML"};
    }
    TIdHTTPResponseInfo response = Run(o.target);
    EXPECT_EQ(response.ResponseNo, o.status);
    EXPECT_EQ(response.ContentTypeHeader(), o.contentType);
    EXPECT_EQ(BodyOf(response), o.body ? std::string(o.body) : ErrorPage(o.status));
    // Comparing the whole list also proves that a request logs one line and no more.
    EXPECT_EQ(log_.Lines(), std::vector<std::string>{o.logLine});
}

// The type of error pages, and also of input calls that succeed with an empty body.
constexpr const char* kPage = "text/html; charset=ISO-8859-1";

// A handled extension without a file gives 404, a name or API call that is not known gives 400,
// and ".." or "%" left in the decoded path gives 403, even in "/my..file.js". Slashes inside a
// path are dropped, so "/sub/app.js" serves subapp.js, while after a decoded backslash only the
// last part counts, so "/a%5Cb.js" serves b.js. In "/MOVE.API?&" the single empty parameter is
// logged as a pair of quotes.
INSTANTIATE_TEST_SUITE_P(
    Table, DispatcherOutcome,
    ::testing::Values(
        Outcome{"/", 200, "text/html; charset=utf-8", "content of index.html", "Get(200) /"},
        Outcome{"/INDEX.HTML", 404, kPage, nullptr, "Get(404) /INDEX.HTML"},
        Outcome{"/app.js", 200, "text/javascript; charset=utf-8", "content of app.js",
                "Get(200) /app.js"},
        Outcome{"/sub/app.js", 200, "text/javascript; charset=utf-8", "content of subapp.js",
                "Get(200) /sub/app.js"},
        Outcome{"/a%5Cb.js", 200, "text/javascript; charset=utf-8", "content of b.js",
                "Get(200) /a\\b.js"},
        Outcome{"/link.js", 200, "text/javascript; charset=utf-8", "content of app.js",
                "Get(200) /link.js"},
        Outcome{"/style.css", 200, "text/css; charset=utf-8", "content of style.css",
                "Get(200) /style.css"},
        Outcome{"/favicon.ico", 200, "image/x-icon", "content of favicon.ico",
                "Get(200) /favicon.ico"},
        Outcome{"/page.htm?a=1", 200, "text/html; charset=utf-8", "content of page.htm",
                "Get(200) /page.htm a=1"},
        Outcome{"/sub/", 400, kPage, nullptr, "Get(400) /sub/"},
        Outcome{"/my..file.js", 403, kPage, nullptr, "Get(403) /my..file.js"},
        Outcome{"/%2e%2e/x.js", 403, kPage, nullptr, "Get(403) /../x.js"},
        Outcome{"/%25", 403, kPage, nullptr, "Get(403) /%"},
        Outcome{"/manifest.webmanifest", 200, "application/manifest+json",
                "content of manifest.webmanifest", "Get(200) /manifest.webmanifest"},
        Outcome{"/icon-192.png", 200, "image/png", "content of icon-192.png",
                "Get(200) /icon-192.png"},
        Outcome{"/icon-512.png", 200, "image/png", "content of icon-512.png",
                "Get(200) /icon-512.png"},
        Outcome{"/apple-touch-icon.png", 200, "image/png", "content of apple-touch-icon.png",
                "Get(200) /apple-touch-icon.png"},
        // Only those names: a file beside them with the same extension is not served.
        Outcome{"/image.png", 400, kPage, nullptr, "Get(400) /image.png"},
        Outcome{"/other.webmanifest", 400, kPage, nullptr, "Get(400) /other.webmanifest"},
        Outcome{"/sub/icon-192.png", 400, kPage, nullptr, "Get(400) /sub/icon-192.png"},
        Outcome{"/ICON-192.PNG", 400, kPage, nullptr, "Get(400) /ICON-192.PNG"},
        Outcome{"/icon-192.png.js", 404, kPage, nullptr, "Get(404) /icon-192.png.js"},
        Outcome{"/readme", 400, kPage, nullptr, "Get(400) /readme"},
        Outcome{"/x.js.bak", 400, kPage, nullptr, "Get(400) /x.js.bak"},
        Outcome{"/x.js", 404, kPage, nullptr, "Get(404) /x.js"},
        Outcome{"/nosuch.js", 404, kPage, nullptr, "Get(404) /nosuch.js"},
        Outcome{"/nosuch.api", 400, kPage, nullptr, "Get(400) /nosuch.api"},
        Outcome{"/sub/move.api", 400, kPage, nullptr, "Get(400) /sub/move.api"},
        Outcome{"/a.b/c", 400, kPage, nullptr, "Get(400) /a.b/c"},
        Outcome{"/move.api?x=12&y=-4", 200, kPage, "", "Get(200) /move.api x=12,y=-4"},
        Outcome{"/MOVE.API?&", 200, kPage, "", "Get(200) /MOVE.API \"\""},
        Outcome{"/pos.api", 200, "text/html; charset=utf-8",
                "{\"x\":0,\"y\":0,\"width\":1920,\"height\":1080}", "Get(200) /pos.api"}));

// A control character decoded into the name must not cut it short at the file system: with
// "secret.txt" beside the page, "/secret.txt%00.js" would otherwise serve it as a script.
TEST_F(Dispatcher, ControlCharactersInTheNameAreRefusedBeforeAnyFileIsRead) {
    std::ofstream(folder_ / "secret.txt") << "secret";
    // The same NUL in the other escape form, %uXXXX, which the loop below does not produce.
    std::vector<std::string> targets = {"/secret.txt%u0000.js"};
    for (const char* ext : {".js", ".html", ".htm", ".css", ".ico", ".api"}) {
        // Picks the 32 codes below 0x20 and DEL, and writes each as two hexadecimal digits: 0x1F
        // becomes "%1F". With six extensions that makes 198 targets besides the first.
        for (int byte = 0; byte <= 0x7F; ++byte) {
            if (byte < 0x20 || byte == 0x7F) {
                static constexpr char kHex[] = "0123456789ABCDEF";
                targets.push_back(std::string("/secret.txt%") + kHex[byte >> 4] + kHex[byte & 0xF] +
                                  ext);
            }
        }
    }
    for (const auto& target : targets) {
        SCOPED_TRACE(target);
        auto response = Run(target);
        EXPECT_EQ(response.ResponseNo, 403);
        // The status alone would not show whether a file had been opened before the refusal.
        EXPECT_TRUE(response.ContentStream == nullptr) << "a file was opened";
        EXPECT_EQ(BodyOf(response), ErrorPage(403));
    }
    EXPECT_TRUE(input_.Events().empty());
}

// Builds log lines directly from a request, without a dispatcher, so the status 404 is just a
// value passed in.
TEST(LogLineOf, ControlCharactersAreShownEscaped) {
    struct Case {
        const char* name;
        std::string document;
        std::vector<std::string> params;
        std::string line;
    };
    // The length 7 is given because the name contains a NUL, at which a plain literal would end.
    // In the typed text, C3 83 and C2 A4 are the characters U+00C3 and U+00A4, which as bytes are
    // the UTF-8 of "ä"; with "p" and the newline that makes 3 characters. The parameter name must
    // be exactly "s", so "ks=1" stays readable, and the replacement is quoted because it contains
    // a space.
    const Case cases[] = {
        {"newline in the name", "/a\nb.js", {}, "Get(404) /a\\x0Ab.js"},
        {"escape sequence in a parameter",
         "/move.api",
         {"x=\x1B[31m"},
         "Get(404) /move.api \"x=\\x1B[31m\""},
        {"DEL and NUL", std::string("/a\x7F\0.js", 7), {}, "Get(404) /a\\x7F\\x00.js"},
        {"carriage return and tab", "/a\r\t.js", {}, "Get(404) /a\\x0D\\x09.js"},
        {"UTF-8 name unchanged",
         "/caf\xC3\xA9 \xE2\x88\x91.js",
         {"n=\xC3\xA9"},
         "Get(404) /caf\xC3\xA9 \xE2\x88\x91.js n=\xC3\xA9"},
        {"backslash and quote unchanged",
         "/a\\b.js",
         {"q=\"x\""},
         "Get(404) /a\\b.js \"q=\"\"x\"\"\""},
        // Typed text may be a password: only its length in characters ("pä\n", sent as UTF-8
        // and decoded as Latin-1), however often and in whatever case the path names it.
        {"typed text",
         "/TEXT.api",
         {"x=1", "s=p\xC3\x83\xC2\xA4\n", "s=", "ks=1"},
         "Get(404) /TEXT.api x=1,\"s=(3 characters)\",\"s=(0 characters)\",ks=1"},
        {"only typed text is hidden",
         "/key.api",
         {"k=Enter", "s=x"},
         "Get(404) /key.api k=Enter,s=x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIdHTTPRequestInfo request;
        request.Document = c.document;
        request.Params = c.params;
        EXPECT_EQ(LogLineOf(request, 404), c.line);
    }
}

TEST_F(Dispatcher, LogLineOfARequestWithAControlCharacterIsOneLine) {
    // %0A and %3D are decoded after the split at "&", so this is a single parameter holding a
    // newline and a second "=". The raw newline makes the item quoted, and it is then shown as
    // \x0A.
    Run("/move.api?x=1%0Ay%3D2");
    EXPECT_EQ(log_.Lines(), std::vector<std::string>{"Get(200) /move.api \"x=1\\x0Ay=2\""});
}

// A name counts only when it matches whole, apart from letter case, a final dot and a port. An
// IPv4 literal needs four numbers in range, and IPv6 needs its brackets closed. A port must have
// digits and nothing else, and six of them are too many. A missing Host is accepted.
TEST(IsTrustedHost, IpLiteralsLocalhostAndTheOwnNameOnly) {
    const struct {
        const char* host;
        bool trusted;
    } cases[] = {
        {"", true},
        {"192.168.1.5", true},
        {"192.168.1.5:8080", true},
        {"127.0.0.1:80", true},
        {"[::1]", true},
        {"[fe80::1]:8080", true},
        {"[::ffff:192.168.1.5]:80", true},
        {"localhost", true},
        {"LOCALHOST:8080", true},
        {"localhost.", true},
        {"mypc", true},
        {"MYPC:8080", true},
        {"attacker.example", false},
        {"attacker.example:8080", false},
        {"mypc.attacker.example", false},
        {"localhost.attacker.example", false},
        {"192.168.1.5.attacker.example", false},
        {"256.1.1.1", false},
        {"1.2.3", false},
        {"1.2.3.4.5", false},
        {"192.168.1.5:", false},
        {"192.168.1.5:80x", false},
        {"192.168.1.5:123456", false},
        {"[::1", false},
        {"[::1]x", false},
        {"[evil]", false},
        {"[::1]:8080:1", false},
        {":8080", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(IsTrustedHost(c.host, "mypc"), c.trusted);
    }
    // Without a known own name, only literals and localhost.
    EXPECT_FALSE(IsTrustedHost("mypc", ""));
    // The final dot is dropped before comparing, which leaves an empty name here; it must not
    // match the own name that is empty because it is unknown.
    EXPECT_FALSE(IsTrustedHost(".", ""));
}

// The multicast DNS name: "<own name>.local" always, and the name announced, which after a clash
// on the link may be another ("mypc-2.local").
TEST(IsTrustedHost, TheLocalLinkNames) {
    // Either name may be missing. An announced name works without an own name, but an empty own
    // name must not turn ".local" into a match. A final dot is ignored on both sides, and
    // "mypc-2.local" is accepted only when it is the announced name.
    const struct {
        const char* host;
        const char* hostName;
        const char* localName;
        bool trusted;
    } cases[] = {
        {"mypc.local", "mypc", "", true},
        {"MyPC.Local:8080", "mypc", "", true},
        {"mypc.local.", "mypc", "", true},
        {"mypc.local.:80", "mypc", "", true},
        {"mypc-2.local", "mypc", "mypc-2.local", true},
        {"MYPC-2.LOCAL.:8080", "mypc", "mypc-2.local", true},
        {"mypc-2.local", "mypc", "mypc-2.local.", true},
        {"mypc.local", "", "mypc.local", true},
        {"mypc-2.local", "mypc", "", false},
        {"other.local", "mypc", "mypc-2.local", false},
        {"mypc.local", "", "", false},
        {"mypc.locale", "mypc", "", false},
        {"mypc.local.attacker.example", "mypc", "mypc.local", false},
        {"mypc.attacker.local", "mypc", "", false},
        {"xmypc.local", "mypc", "", false},
        {".local", "", "", false},
        {"local", "mypc", "", false},
        {"mypc.local:", "mypc", "", false},
        {"mypc.local:8o", "mypc", "mypc.local", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " / " + c.hostName + " / " + c.localName);
        EXPECT_EQ(IsTrustedHost(c.host, c.hostName, c.localName), c.trusted);
    }
}

// The markup takes 89 characters and a three-digit status the other 3.
TEST_F(Dispatcher, ErrorPageIsNinetyTwoCharacters) {
    EXPECT_EQ(Run("/nosuch.js").ContentText.size(), 92u);
}

TEST_F(Dispatcher, StartPageClosesTheQrWindowEvenWhenMissing) {
    qr_.visible = true;
    EXPECT_EQ(Run("/").ResponseNo, 200);
    EXPECT_EQ(qr_.closes, 1);
    // Closing depends on the request for "/", not on finding the file: the second request is
    // answered 404 and still closes the window.
    fs::remove(folder_ / "index.html");
    qr_.visible = true;
    EXPECT_EQ(Run("/").ResponseNo, 404);
    EXPECT_EQ(qr_.closes, 2);
    // Loading another file leaves the count at 2, so it is the start page alone that closes the
    // window here.
    EXPECT_EQ(Run("/app.js").ResponseNo, 200);
    EXPECT_EQ(qr_.closes, 2);
}

// A request without the header is answered like any refusal and reaches nothing: not the input,
// and not the QR window through "/qr.api".
TEST_F(Dispatcher, AnInputRequestWithoutTheKeyHeaderActsOnNothing) {
    qr_.visible = true;
    for (const char* target : {"/move.api?x=5", "/click.api", "/down.api", "/qr.api?v=0"}) {
        SCOPED_TRACE(target);
        // Passing nothing leaves the header out. The default of Run is an empty header, which is
        // present and therefore enough while pairing is off.
        const TIdHTTPResponseInfo response = Run(target, std::nullopt);
        EXPECT_EQ(response.ResponseNo, 403);
        EXPECT_EQ(response.ContentText, ErrorPage(403));
        // The page is the same for each 403, so this header is what tells a missing key header
        // from the other refusals.
        EXPECT_NE(
            std::find(response.CustomHeaders.begin(), response.CustomHeaders.end(),
                      std::pair<std::string, std::string>{"X-Velquor-Reason", "header-missing"}),
            response.CustomHeaders.end());
    }
    EXPECT_TRUE(input_.Events().empty());
    EXPECT_TRUE(qr_.applied.empty());
    EXPECT_EQ(qr_.closes, 0);
    EXPECT_EQ(Run("/move.api?x=5", "anything").ResponseNo, 200) << "any value while pairing is off";
}

// With pairing on anyone may load the page, which carries no key: the window stays for the one
// who still has to scan it, and goes when a phone acts with the key.
TEST_F(Dispatcher, WithPairingTheQrWindowGoesOnTheFirstKeyedRequestNotOnThePage) {
    // Accepts the single key "right". It is declared before the API that keeps its address, so it
    // is destroyed after it.
    class Pairing final : public IPairing {
    public:
        bool Required() const override { return true; }
        bool Matches(std::string_view key) const override { return key == "right"; }
    } pairing;
    // The fixture's own API was built without pairing, so this test needs a second API and
    // dispatcher. They share the fixture's queue, window and log, which is why qr_ shows their
    // effects.
    InputApi api(queue_, qr_, &pairing);
    RequestDispatcher dispatcher(folder_, api, qr_, log_, "mypc");
    // Does what Run does, but on the local dispatcher and returning just the status.
    const auto run = [&](const char* target, std::optional<std::string> key) {
        TIdHTTPRequestInfo request;
        request.Command = "GET";
        request.Document = DecodeDocument(target);
        request.Params = DecodeParams(QueryOf(target));
        request.PairingKey = std::move(key);
        TIdHTTPResponseInfo response;
        dispatcher.IdHTTPServer1CommandGet(request, response);
        return testing::Settled(std::move(response)).ResponseNo;
    };
    qr_.visible = true;
    EXPECT_EQ(run("/", std::nullopt), 200);
    // With pairing on, even reading the pointer's position needs the key, and a refused request
    // does not close the window.
    EXPECT_EQ(run("/pos.api", std::nullopt), 403);
    EXPECT_EQ(run("/move.api?x=1", "wrong"), 403);
    EXPECT_TRUE(qr_.visible);
    EXPECT_EQ(qr_.closes, 0);
    // The first request with the matching key is both carried out and taken as the sign that the
    // code has been scanned.
    EXPECT_EQ(run("/move.api?x=1", "right"), 200);
    EXPECT_FALSE(qr_.visible);
    EXPECT_EQ(qr_.closes, 1);
}

TEST_F(Dispatcher, ABusyUiThreadCostsTheQrRequestButNotTheStartPage) {
    qr_.visible = true;
    // The fake window now fails its calls as if the UI thread gave no answer in time.
    qr_.busy = true;
    // The server answers 503 for what the handler throws.
    EXPECT_THROW(Run("/qr.api?v=0"), ServiceUnavailable);
    // Closing the window is a side effect of loading the page, so its failure is swallowed here;
    // for "/qr.api" the window is the whole purpose and the failure reaches the caller.
    EXPECT_EQ(Run("/").ResponseNo, 200);
    EXPECT_EQ(qr_.closes, 0);
    qr_.busy = false;
    // The failed close is not remembered, but the next load of the page tries again and succeeds.
    EXPECT_EQ(Run("/").ResponseNo, 200);
    EXPECT_EQ(qr_.closes, 1);
}

TEST_F(Dispatcher, ClosedGateWritesNothing) {
    // With the gate closed neither a successful request nor an error may leave a line.
    log_.open = false;
    Run("/move.api?x=1");
    Run("/nosuch.js");
    EXPECT_TRUE(log_.Lines().empty());
}

// The input did not reach the system in time: the error page, and a log line with the status
// that was sent, written once the answer is known.
TEST_F(Dispatcher, InputNotHandedOverIsAnswered503WithTheErrorPage) {
    // This queue never takes the input over, so the answer has to become 503. The fixture's
    // dispatcher is tied to the real queue, so the test builds its own.
    testing::RefusingInputQueue refusing;
    InputApi api(refusing, qr_);
    RequestDispatcher dispatcher(folder_, api, qr_, log_, "mypc");
    TIdHTTPRequestInfo request;
    request.Command = "GET";
    request.Document = "/move.api";
    request.Params = {"x=1"};
    // Present but empty: without it the request would be refused with 403 and never reach the
    // queue.
    request.PairingKey = "";
    TIdHTTPResponseInfo response;
    dispatcher.IdHTTPServer1CommandGet(request, response);
    // The handler has returned but the status is still open, so the empty log must be checked
    // before Settled completes the answer.
    ASSERT_TRUE(response.Deferred);
    EXPECT_TRUE(log_.Lines().empty()) << "no status to log before the answer";
    response = testing::Settled(std::move(response));
    EXPECT_EQ(response.ResponseNo, 503);
    EXPECT_EQ(response.ContentTypeHeader(), kPage);
    EXPECT_EQ(BodyOf(response), ErrorPage(503));
    EXPECT_EQ(log_.Lines(), std::vector<std::string>{"Get(503) /move.api x=1"});
}

TEST_F(Dispatcher, ServedFileIsStreamedNotCopied) {
    TIdHTTPResponseInfo response = Run("/app.js");
    // The file's bytes stay out of ContentText, and the body is read from the stream when it is
    // sent.
    EXPECT_TRUE(response.ContentText.empty());
    ASSERT_NE(response.ContentStream, nullptr);
}

// Both streams are open before either is read. If they shared a read position, the second body
// would come out empty.
TEST_F(Dispatcher, TwoOpenStreamsOfOneFileBothRead) {
    TIdHTTPResponseInfo first = Run("/app.js");
    TIdHTTPResponseInfo second = Run("/app.js");
    EXPECT_EQ(BodyOf(first), "content of app.js");
    EXPECT_EQ(BodyOf(second), "content of app.js");
}

// The three headers that say where a request comes from and whom it addresses, with the expected
// decision. An empty text stands for a header that was not sent.
struct CrossSiteCase {
    const char* host;
    const char* origin;
    const char* fetchSite;
    bool refused;
    friend void PrintTo(const CrossSiteCase& c, std::ostream* os) {
        *os << c.origin << " / " << c.fetchSite << " -> " << c.host;
    }
};

class DispatcherCrossSite : public Dispatcher,
                            public ::testing::WithParamInterface<CrossSiteCase> {};

TEST_P(DispatcherCrossSite, RefusesInputFromOtherSites) {
    const CrossSiteCase& c = GetParam();
    TIdHTTPRequestInfo request;
    request.Command = "GET";
    // A click acts on the computer, so the recorded input shows whether a refused request got
    // through.
    request.Document = "/click.api";
    // The key header is present in each row, so a refusal here comes from the host or origin
    // checks.
    request.PairingKey = "";
    request.Host = c.host;
    request.Origin = c.origin;
    request.SecFetchSite = c.fetchSite;
    TIdHTTPResponseInfo response = Run(request);
    EXPECT_EQ(response.ResponseNo, c.refused ? 403 : 200);
    // Checks both directions: a refused click leaves no event, and an accepted one must leave
    // some.
    EXPECT_EQ(input_.Events().empty(), c.refused);
    EXPECT_EQ(log_.Lines().at(0), c.refused ? "Get(403) /click.api" : "Get(200) /click.api");
}

INSTANTIATE_TEST_SUITE_P(
    Table, DispatcherCrossSite,
    ::testing::Values(
        CrossSiteCase{"192.168.1.5", "", "", false},
        CrossSiteCase{"192.168.1.5", "http://192.168.1.5", "same-origin", false},
        CrossSiteCase{"127.0.0.1:8080", "http://127.0.0.1:8080", "", false},
        CrossSiteCase{"127.0.0.1", "http://127.0.0.1:80", "", false},
        CrossSiteCase{"MyPC:8080", "http://mypc:8080", "same-origin", false},
        CrossSiteCase{"[::1]:8080", "http://[::1]:8080", "", false},
        // The page opened by its multicast DNS name, the own one or the announced.
        CrossSiteCase{"mypc.local:8080", "http://mypc.local:8080", "same-origin", false},
        CrossSiteCase{"MyPC-2.local.", "http://mypc-2.local.", "same-origin", false},
        CrossSiteCase{"other.local", "http://other.local", "same-origin", true},
        CrossSiteCase{"", "", "", false},
        // DNS rebinding: a page's own name, now pointing at this computer, with
        // every header a same-origin request carries.
        CrossSiteCase{"attacker.example:8080", "http://attacker.example:8080", "same-origin", true},
        CrossSiteCase{"Example.COM", "http://example.com", "", true},
        CrossSiteCase{"127.0.0.1", "", "none", false},
        CrossSiteCase{"127.0.0.1", "", "cross-site", true},
        CrossSiteCase{"127.0.0.1", "", "same-site", true},
        CrossSiteCase{"127.0.0.1", "http://evil.example", "", true},
        CrossSiteCase{"127.0.0.1:8080", "http://127.0.0.1:9090", "", true},
        CrossSiteCase{"127.0.0.1", "https://127.0.0.1", "", true},
        CrossSiteCase{"127.0.0.1", "null", "", true}));

// What the whole request would be refused for is refused on its head, before any body: the path,
// the guards and, for input, typing without pairing; anything else waits for its body.
TEST_F(Dispatcher, RefusesOnTheHeadWhatTheWholeRequestWouldRefuse) {
    struct Case {
        const char* target;
        const char* origin;
        int status;  // 0: not refused on the head
        const char* reason;
        // Set to false in the rows that leave the header out; the others send it empty.
        bool keyHeader = true;
    };
    // An empty reason with status 403 means that no reason header is sent. "/nothing.api" passes
    // with the key header, because the unknown name is left to the handling of the whole request,
    // but without it the missing header is refused first. "/text.api" is refused since the fixture
    // has pairing off.
    const Case cases[] = {
        {"/move.api?x=1", "", 0, ""},
        {"/app.js", "", 0, ""},
        {"/nothing.api", "", 0, ""},
        {"/text.api", "", 403, "pairing-off"},
        {"/move.api", "http://evil.example", 403, ""},
        {"/a/../b.api", "", 403, ""},
        // Whatever a page of another site makes a browser send, it cannot add the header.
        {"/move.api?x=1", "", 403, "header-missing", false},
        {"/pos.api", "", 403, "header-missing", false},
        {"/qr.api", "", 403, "header-missing", false},
        {"/nothing.api", "", 403, "header-missing", false},
        {"/app.js", "", 0, "", false},
        // No browser adds headers to a WebSocket handshake; its Origin guards it.
        {"/stream.api", "", 0, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target) + (c.keyHeader ? "" : " without the key header"));
        TIdHTTPRequestInfo head;
        head.Command = "POST";
        // The query is cut off here and Params stay empty, so the decision rests on the path and
        // the headers.
        head.Document = DecodeDocument(c.target);
        head.Host = "mypc";
        head.Origin = c.origin;
        if (c.keyHeader) {
            head.PairingKey = "";
        }
        TIdHTTPResponseInfo response;
        // The result says whether the request was refused, and the response is checked only in
        // that case.
        EXPECT_EQ(dispatcher_.RefusesHead(head, response), c.status != 0);
        if (c.status != 0) {
            EXPECT_EQ(response.ResponseNo, c.status);
            EXPECT_EQ(response.ContentText, ErrorPage(c.status));
            // Stays empty when the header is absent, which is what the rows without a reason
            // expect.
            std::string reason;
            for (const auto& [name, value] : response.CustomHeaders) {
                if (name == "X-Velquor-Reason") {
                    reason = value;
                }
            }
            EXPECT_EQ(reason, c.reason);
        }
    }
    EXPECT_TRUE(input_.Events().empty());
}

// Asks in advance whether handling a request could block on the UI thread. Among these paths that
// holds for "/", which closes the QR window, and for the QR call in any letter case.
TEST_F(Dispatcher, MayWaitOnlyWhenTheUiThreadIsInvolved) {
    TIdHTTPRequestInfo request;
    request.Document = "/move.api";
    log_.open = false;
    EXPECT_FALSE(dispatcher_.MayWait(request));
    request.Document = "/app.js";
    EXPECT_FALSE(dispatcher_.MayWait(request));
    request.Document = "/";
    EXPECT_TRUE(dispatcher_.MayWait(request));
    request.Document = "/QR.api";
    EXPECT_TRUE(dispatcher_.MayWait(request));
    // An open log hands its lines over without waiting: files and input stay off the UI thread.
    log_.open = true;
    // "/index.html" names the same file as "/" but does not count as the start page here, so it
    // does not involve the window.
    for (const char* document : {"/move.api", "/app.js", "/index.html", "/pos.api"}) {
        request.Document = document;
        EXPECT_FALSE(dispatcher_.MayWait(request)) << document;
    }
    request.Document = "/";
    EXPECT_TRUE(dispatcher_.MayWait(request));
}

}  // namespace
}  // namespace velquor
