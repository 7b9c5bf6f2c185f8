/*
 * Sends requests built from raw URL targets through InputApi::HandleApiRequest and checks the
 * answer, its headers and the events that reach the input side. Most of the operations are rows in
 * value tables: one parameterized body compares recorded events, another compares the record given
 * to the QR window. Input operations answer late, so a test first checks that Deferred is set,
 * then passes the response through testing::Settled and reads the status from what comes back. The
 * queue chosen decides what a test can see: InputQueue over RecordingInput runs the work,
 * KeepingInputQueue exposes the jobs, and RefusingInputQueue stands for input that is not taken.
 */
#include "api/input_api.h"

#include <gtest/gtest.h>

#include <iterator>

#include "http/decode.h"
#include "service/input_queue.h"
#include "support/deferred.h"
#include "support/fakes.h"
#include "support/recording_input.h"

namespace velquor {
namespace {

using Events = std::vector<std::string>;

// One row of the event tables. The target is written as it stands in a request line, still
// percent-encoded, and the events leave out the closing "flush", which the test body adds.
struct ApiCase {
    const char* target;
    Events events;
    // Sent by a paired phone to a program that requires the key (typing needs it).
    bool paired = false;
    // GoogleTest finds this friend through argument-dependent lookup and prints the target for a
    // failing row; without it the struct would be shown as raw bytes.
    friend void PrintTo(const ApiCase& c, std::ostream* os) { *os << c.target; }
};

// Builds the request by decoding path and query separately from the same target. The pairing key
// travels in its own field, so a key never has to appear in a table's target.
TIdHTTPRequestInfo RequestFor(const char* target, std::string key = {}) {
    TIdHTTPRequestInfo request;
    request.Document = DecodeDocument(target);
    request.Params = DecodeParams(QueryOf(target));
    request.PairingKey = std::move(key);
    return request;
}

// Matches does not look at required_, so the right key matches even while pairing is not required.
// That lets a row send the right key with pairing off and show that the refusal comes from
// Required.
class FakePairing final : public IPairing {
public:
    explicit FakePairing(bool required) : required_(required) {}
    bool Required() const override { return required_; }
    bool Matches(std::string_view key) const override { return key == kKey; }
    static constexpr const char* kKey = "s3cr3t-key";

private:
    bool required_;
};

// Returns the first header with exactly this name, case included. An absent header reads as
// "(none)", so a table can expect absence with the same comparison it uses for a value.
std::string HeaderOf(const TIdHTTPResponseInfo& response, std::string_view name) {
    for (const auto& [n, v] : response.CustomHeaders) {
        if (n == name) {
            return v;
        }
    }
    return "(none)";
}

class InputApiEvents : public ::testing::TestWithParam<ApiCase> {};

TEST_P(InputApiEvents, RequestGivesExactlyTheseEventsAndOneHandOver) {
    testing::RecordingInput input;
    testing::RecordingQrWindow qr;
    InputQueue queue(input);
    const FakePairing pairing(GetParam().paired);
    InputApi api(queue, qr, &pairing);
    TIdHTTPResponseInfo response;
    // The handler returns true for a path it knows, even though the outcome of the input is still
    // open at this point.
    EXPECT_TRUE(api.HandleApiRequest(
        RequestFor(GetParam().target, GetParam().paired ? FakePairing::kKey : ""), response));
    // Stops the test on failure, since the steps below settle the deferred answer.
    ASSERT_TRUE(response.Deferred) << "input is answered once it reached the system";
    EXPECT_TRUE(input.Events().empty()) << "nothing runs before the server asks for the answer";
    // Settling consumes the response and gives back the finished one, so status and body are read
    // only after this assignment.
    response = testing::Settled(std::move(response));
    Events want = GetParam().events;
    // Comparing the whole list with one "flush" at its end shows that a request's events go out
    // together. A double click, for example, must give down, up, down, up, flush and not two
    // flushed clicks.
    want.push_back("flush");
    EXPECT_EQ(input.Events(), want) << GetParam().target;
    EXPECT_EQ(response.ResponseNo, 200);
    EXPECT_TRUE(response.ContentText.empty());
}

// Paths ignore case but parameter names do not: X=5 leaves x at 0. Of repeated names the last
// wins, so x=1&x=2 moves by 2. A value that is not wholly a number in int range counts as 0: 12px,
// a trailing blank, or 2147483648, one above the largest int. Both $10 and 0x10 are hexadecimal
// 16. A raw plus decodes to a blank, which may lead a number, while %2B is a real plus sign. Only
// abs=1 makes the move absolute; abs=2 and abs=true stay relative.
INSTANTIATE_TEST_SUITE_P(
    Moves, InputApiEvents,
    ::testing::Values(ApiCase{"/move.api?x=5&y=-3", {"move 5 -3"}},
                      ApiCase{"/move.api?x=100&y=200&abs=1", {"set 100 200"}},
                      ApiCase{"/move.api?x=1&y=2&abs=2", {"move 1 2"}},
                      ApiCase{"/move.api?x=1&y=2&abs=true", {"move 1 2"}},
                      ApiCase{"/move.api", {"move 0 0"}}, ApiCase{"/MOVE.API?X=5", {"move 0 0"}},
                      ApiCase{"/Move.Api?x=1&x=2", {"move 2 0"}},
                      ApiCase{"/move.api?x=12px", {"move 0 0"}},
                      ApiCase{"/move.api?x=5%20", {"move 0 0"}},
                      ApiCase{"/move.api?x=2147483648", {"move 0 0"}},
                      ApiCase{"/move.api?x=$10&y=0x10", {"move 16 16"}},
                      ApiCase{"/move.api?x=%2B16&y=+5", {"move 16 5"}},
                      ApiCase{"/move.api?x=-2147483648", {"move -2147483648 0"}},
                      ApiCase{"/move.api?x&y=3", {"move 0 3"}}));

// The button's value ignores case but must match as a whole: RIGHT selects the right button, while
// middle, rights and an empty value fall back to the left one.
INSTANTIATE_TEST_SUITE_P(
    Buttons, InputApiEvents,
    ::testing::Values(ApiCase{"/click.api", {"left down", "left up"}},
                      ApiCase{"/click.api?btn=RIGHT", {"right down", "right up"}},
                      ApiCase{"/click.api?btn=middle", {"left down", "left up"}},
                      ApiCase{"/click.api?btn=", {"left down", "left up"}},
                      ApiCase{"/click.api?btn=rights", {"left down", "left up"}},
                      ApiCase{"/doubleclick.api", {"left down", "left up", "left down", "left up"}},
                      ApiCase{"/doubleclick.api?btn=right",
                              {"right down", "right up", "right down", "right up"}},
                      ApiCase{"/down.api", {"left down"}},
                      ApiCase{"/down.api?btn=Right", {"right down"}},
                      ApiCase{"/up.api?btn=right", {"right up"}}, ApiCase{"/up.api", {"left up"}}));

// A missing or unreadable delta means one notch of 120, and 30 passes through without rounding.
// The cap is 100 * 120 = 12000 in either direction, tested at both ends of int. For backfw, FW
// goes forward, but the spelled-out word forward is not recognized and goes back.
INSTANTIATE_TEST_SUITE_P(
    WheelAndKeys, InputApiEvents,
    ::testing::Values(ApiCase{"/wheel.api", {"wheel 120"}},
                      ApiCase{"/wheel.api?delta=-240", {"wheel -240"}},
                      ApiCase{"/wheel.api?delta=abc", {"wheel 120"}},
                      ApiCase{"/wheel.api?delta=30", {"wheel 30"}},
                      // Capped at a hundred notches a request.
                      ApiCase{"/wheel.api?delta=2147483647", {"wheel 12000"}},
                      ApiCase{"/wheel.api?delta=-2147483648", {"wheel -12000"}},
                      ApiCase{"/backfw.api", {"back down", "back up"}},
                      ApiCase{"/backfw.api?dir=FW", {"forward down", "forward up"}},
                      ApiCase{"/backfw.api?dir=forward", {"back down", "back up"}}));

// Taken from the enum, so the expected texts follow NamedKey if its values are renumbered.
constexpr int kEnter = static_cast<int>(NamedKey::Enter);
constexpr int kLeft = static_cast<int>(NamedKey::Left);
constexpr int kF5 = static_cast<int>(NamedKey::F5);
constexpr int kF12 = static_cast<int>(NamedKey::F12);
constexpr int kPageUp = static_cast<int>(NamedKey::PageUp);
constexpr int kCtrl = static_cast<int>(NamedKey::Ctrl);
constexpr int kShift = static_cast<int>(NamedKey::Shift);
constexpr int kAlt = static_cast<int>(NamedKey::Alt);
constexpr int kSuper = static_cast<int>(NamedKey::Super);

// Must produce the same text that RecordingInput writes for a key, since events are compared as
// strings: key 7 pressed is "key 7 down".
std::string KeyEvent(int key, bool down) {
    return "key " + std::to_string(key) + (down ? " down" : " up");
}

// The value of do ignores case, and an unknown one such as triple falls back to a single click.
// The horizontal wheel shares the vertical one's default of 120 and its cap of 12000; the word
// left is no number, so it gives the default and not a direction.
INSTANTIATE_TEST_SUITE_P(
    MiddleAndHorizontalWheel, InputApiEvents,
    ::testing::Values(ApiCase{"/middle.api", {"middle down", "middle up"}},
                      ApiCase{"/MIDDLE.API?do=Double",
                              {"middle down", "middle up", "middle down", "middle up"}},
                      ApiCase{"/middle.api?do=down", {"middle down"}},
                      ApiCase{"/middle.api?do=up", {"middle up"}},
                      ApiCase{"/middle.api?do=triple", {"middle down", "middle up"}},
                      ApiCase{"/hwheel.api", {"hwheel 120"}},
                      ApiCase{"/hwheel.api?delta=-45", {"hwheel -45"}},
                      ApiCase{"/hwheel.api?delta=left", {"hwheel 120"}},
                      ApiCase{"/hwheel.api?delta=2147483647", {"hwheel 12000"}},
                      ApiCase{"/hwheel.api?delta=-2147483648", {"hwheel -12000"}}));

// The last member turns pairing on, without which these operations are refused. In the modifier
// row the second shift and the unknown hyper vanish and the blank before alt is trimmed, leaving
// shift, ctrl, alt. In the text rows %FF can start no UTF-8 sequence and the final %C3 lacks its
// second byte, so each becomes one U+FFFD. A carriage return with line feed counts as one break
// and the tab survives. The pair %uD83D%uDE42 joins into one character. A missing s still types an
// empty text and succeeds.
INSTANTIATE_TEST_SUITE_P(
    Keyboard, InputApiEvents,
    ::testing::Values(
        ApiCase{"/key.api?k=Enter", {KeyEvent(kEnter, true), KeyEvent(kEnter, false)}, true},
        ApiCase{"/key.api?k=pageup", {KeyEvent(kPageUp, true), KeyEvent(kPageUp, false)}, true},
        ApiCase{"/key.api?k=F12&unknown=1", {KeyEvent(kF12, true), KeyEvent(kF12, false)}, true},
        // Modifiers pressed in the order named, released in reverse; each once; others left out.
        ApiCase{"/key.api?k=left&mods=shift,CTRL,shift,hyper,%20alt",
                {KeyEvent(kShift, true), KeyEvent(kCtrl, true), KeyEvent(kAlt, true),
                 KeyEvent(kLeft, true), KeyEvent(kLeft, false), KeyEvent(kAlt, false),
                 KeyEvent(kCtrl, false), KeyEvent(kShift, false)},
                true},
        ApiCase{"/key.api?k=f5&mods=super",
                {KeyEvent(kSuper, true), KeyEvent(kF5, true), KeyEvent(kF5, false),
                 KeyEvent(kSuper, false)},
                true},
        // The value's bytes are UTF-8 although the decoding took them for Latin-1.
        ApiCase{"/text.api?s=A%C3%B1%E2%82%AC%E6%97%A5%F0%9F%99%82", {"type Añ€日🙂"}, true},
        ApiCase{"/text.api?s=%u20AC+%uD83D%uDE42", {"type € 🙂"}, true},
        // Broken sequences become U+FFFD; line breaks one "\n" each; other controls dropped.
        ApiCase{"/text.api?s=a%FFb%C3", {"type a\uFFFDb\uFFFD"}, true},
        ApiCase{"/text.api?s=1%0D%0A2%0D3%0A4%095%00%1B%7F%C2%85!", {"type 1\n2\n3\n4\t5!"}, true},
        ApiCase{"/text.api", {"type "}, true}));

// Typing needs the pairing key; with pairing on, so does every operation.
TEST(InputApi, PairingRefusalsSayWhy) {
    // The rows fix the order of the checks. With pairing off, typing is refused as "pairing-off"
    // even with the right key; then the key is judged; only a request with the right key gets as
    // far as 400 for a key name that is unknown, missing or just a modifier such as ctrl.
    const struct {
        const char* target;
        bool required;
        const char* key;
        int status;  // 0: handed to the input queue
        const char* reason;
    } cases[] = {
        {"/key.api?k=Enter", false, "", 403, "pairing-off"},
        {"/text.api?s=x", false, FakePairing::kKey, 403, "pairing-off"},
        {"/move.api?x=1", false, "", 0, "(none)"},
        {"/move.api?x=1", true, "", 403, "pairing-key"},
        {"/move.api?x=1", true, "s3cr3t-kez", 403, "pairing-key"},
        {"/qr.api?v=0", true, "", 403, "pairing-key"},
        {"/text.api?s=x", true, "wrong", 403, "pairing-key"},
        {"/move.api?x=1", true, FakePairing::kKey, 0, "(none)"},
        {"/key.api?k=nosuch", true, FakePairing::kKey, 400, "(none)"},
        {"/key.api", true, FakePairing::kKey, 400, "(none)"},
        {"/key.api?k=ctrl", true, FakePairing::kKey, 400, "(none)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        // Made anew for every row, as are the window and the pairing, so nothing recorded for one
        // row counts in the next.
        testing::KeepingInputQueue queue;
        testing::RecordingQrWindow qr;
        const FakePairing pairing(c.required);
        InputApi api(queue, qr, &pairing);
        TIdHTTPResponseInfo response;
        ASSERT_TRUE(api.HandleApiRequest(RequestFor(c.target, c.key), response));
        if (c.status == 0) {
            EXPECT_TRUE(response.Deferred);
        } else {
            EXPECT_FALSE(response.Deferred);
            EXPECT_EQ(response.ResponseNo, c.status);
            // Matters for the /qr.api row: that operation acts at once instead of being deferred,
            // so a refusal has to come before the window is touched.
            EXPECT_TRUE(qr.applied.empty());
        }
        EXPECT_EQ(HeaderOf(response, "X-Velquor-Reason"), c.reason);
    }
    // Without any pairing at all, typing is refused the same way.
    testing::KeepingInputQueue queue;
    testing::RecordingQrWindow qr;
    // Leaves out the pairing argument, which the constructor allows.
    InputApi api(queue, qr);
    TIdHTTPResponseInfo response;
    ASSERT_TRUE(api.HandleApiRequest(RequestFor("/text.api?s=x"), response));
    EXPECT_EQ(response.ResponseNo, 403);
    EXPECT_EQ(HeaderOf(response, "X-Velquor-Reason"), "pairing-off");
}

TEST(InputApi, TextBeyondItsLimitIsRefusedWholeAndSkippedCharactersAreCounted) {
    testing::RecordingInput input;
    testing::RecordingQrWindow qr;
    // Characters the recording input reports as impossible to type.
    input.untypable = U"€🙂";
    InputQueue queue(input);
    const FakePairing pairing(true);
    InputApi api(queue, qr, &pairing);

    // 999 times é plus "x" is 1000 characters but 1999 bytes of UTF-8, so accepting it shows that
    // the limit counts characters. One more letter makes 1001.
    std::string atLimit = "/text.api?s=";
    for (int i = 0; i < 999; ++i) {
        atLimit += "%C3%A9";  // é, two bytes, one character
    }
    TIdHTTPResponseInfo response;
    ASSERT_TRUE(
        api.HandleApiRequest(RequestFor((atLimit + "x").c_str(), FakePairing::kKey), response));
    EXPECT_EQ(testing::Settled(std::move(response)).ResponseNo, 200) << "1000 characters";
    TIdHTTPResponseInfo over;
    ASSERT_TRUE(
        api.HandleApiRequest(RequestFor((atLimit + "xy").c_str(), FakePairing::kKey), over));
    // The refusal is immediate: the text is not cut to its first 1000 characters, and no input
    // work is left to settle.
    EXPECT_FALSE(over.Deferred);
    EXPECT_EQ(over.ResponseNo, 400) << "1001 characters";

    TIdHTTPResponseInfo skipping;
    ASSERT_TRUE(api.HandleApiRequest(
        RequestFor("/text.api?s=a%E2%82%ACb%F0%9F%99%82%E2%82%AC", FakePairing::kKey), skipping));
    skipping = testing::Settled(std::move(skipping));
    EXPECT_EQ(skipping.ResponseNo, 200);
    // Occurrences count, not distinct characters: in a€b🙂€ the euro sign is skipped twice and the
    // emoji once, which makes 3.
    EXPECT_EQ(HeaderOf(skipping, "X-Velquor-Skipped"), "3");
    EXPECT_EQ(input.Events().back(), "flush");
    // The 1000-character request left its events in the same recorder, so only the last two
    // entries belong to this one.
    EXPECT_EQ(input.Events()[input.Events().size() - 2], "type ab");
}

// False tells the caller that the path is not one of this API's. The whole path has to match: a
// known name below a folder or with a character added is unknown.
TEST(InputApi, UnknownPathDoesNothing) {
    testing::KeepingInputQueue queue;
    testing::RecordingQrWindow qr;
    InputApi api(queue, qr);
    for (const char* doc : {"/nosuch.api", "/sub/move.api", "/move.api2", "/"}) {
        TIdHTTPRequestInfo request;
        request.Document = doc;
        TIdHTTPResponseInfo response;
        EXPECT_FALSE(api.HandleApiRequest(request, response)) << doc;
        EXPECT_FALSE(response.ContentStream) << doc;
        EXPECT_FALSE(response.Deferred) << doc;
    }
    // Checked after the loop, so it covers all four paths.
    EXPECT_TRUE(queue.jobs.empty());
}

// The negative coordinate must come through with its sign.
TEST(InputApi, PositionJsonIsExact) {
    testing::RecordingInput input;
    testing::RecordingQrWindow qr;
    input.cursor = {-5, 300};
    InputQueue queue(input);
    InputApi api(queue, qr);
    TIdHTTPResponseInfo response;
    ASSERT_TRUE(api.HandleApiRequest(RequestFor("/pos.api"), response));
    response = testing::Settled(std::move(response));
    EXPECT_EQ(response.ResponseNo, 200);
    ASSERT_TRUE(response.ContentStream);
    // Reads the stream to its end, so nothing after the closing brace can go unnoticed.
    const std::string body(std::istreambuf_iterator<char>(*response.ContentStream), {});
    EXPECT_EQ(body, "{\"x\":-5,\"y\":300,\"width\":1920,\"height\":1080}");
    EXPECT_EQ(body.size(), 43u);
    // The body is JSON but is announced as HTML; this pins the header exactly.
    EXPECT_EQ(response.ContentTypeHeader(), "text/html; charset=utf-8");
    // Asking for the position also passes through the queue, yet causes no input event besides the
    // flush.
    EXPECT_EQ(input.Events(), Events{"flush"});
}

// The system did not take the events in time: 503 and nothing else (the dispatcher adds the
// page), for the position too.
TEST(InputApi, InputNotHandedOverIsUnavailable) {
    testing::RecordingQrWindow qr;
    testing::RefusingInputQueue queue;
    InputApi api(queue, qr);
    for (const char* target : {"/move.api?x=1", "/click.api", "/up.api", "/pos.api"}) {
        TIdHTTPResponseInfo response;
        ASSERT_TRUE(api.HandleApiRequest(RequestFor(target), response)) << target;
        // The 503 is read from the settled answer, as a success would be.
        response = testing::Settled(std::move(response));
        EXPECT_EQ(response.ResponseNo, 503) << target;
        EXPECT_TRUE(response.ContentText.empty()) << target;
        // A position that could not be read must not leave a body behind.
        EXPECT_FALSE(response.ContentStream) << target;
    }
}

// Only a release runs however late it comes: a press that comes late is better dropped, a
// release dropped would leave the button held.
TEST(InputApi, OnlyTheReleaseAlwaysRuns) {
    testing::RecordingQrWindow qr;
    const struct {
        const char* target;
        bool alwaysRuns;
    } cases[] = {{"/up.api", true},     {"/up.api?btn=right", true}, {"/middle.api?do=up", true},
                 {"/down.api", false},  {"/click.api", false},       {"/doubleclick.api", false},
                 {"/move.api", false},  {"/wheel.api", false},       {"/backfw.api", false},
                 {"/pos.api", false},   {"/middle.api", false},      {"/middle.api?do=down", false},
                 {"/hwheel.api", false}};
    for (const auto& c : cases) {
        testing::KeepingInputQueue queue;
        InputApi api(queue, qr);
        TIdHTTPResponseInfo response;
        ASSERT_TRUE(api.HandleApiRequest(RequestFor(c.target), response)) << c.target;
        // Asks for the answer as the server would and ignores it; the job is examined after this
        // call.
        response.Deferred([](TIdHTTPResponseInfo) {});
        // Guards the index below, and shows that even a double click is a single job. The flag
        // follows the operation and not the path: /middle.api gives true for do=up and false for
        // do=down.
        ASSERT_EQ(queue.jobs.size(), 1u) << c.target;
        EXPECT_EQ(queue.jobs[0].alwaysRuns, c.alwaysRuns) << c.target;
    }
}

// The query has no path and no question mark. The expected record lists width, height, top, left,
// visible, in that order.
struct QrCase {
    const char* query;
    TQrFormSync expected;
    friend void PrintTo(const QrCase& c, std::ostream* os) { *os << c.query; }
};

class InputApiQr : public ::testing::TestWithParam<QrCase> {};

TEST_P(InputApiQr, FillsThePlacementRecord) {
    testing::KeepingInputQueue input;
    testing::RecordingQrWindow qr;  // current geometry 219 x 240 at top 100, left 200
    InputApi api(input, qr);
    TIdHTTPRequestInfo request;
    request.Document = "/qr.api";
    // Decodes the bare query directly, so RequestFor is not needed here.
    request.Params = DecodeParams(GetParam().query);
    TIdHTTPResponseInfo response;
    ASSERT_TRUE(api.HandleApiRequest(request, response));
    EXPECT_FALSE(response.Deferred) << "the QR window is placed at once";
    EXPECT_TRUE(input.jobs.empty());
    ASSERT_EQ(qr.applied.size(), 1u);
    const TQrFormSync& got = qr.applied[0];
    const TQrFormSync& want = GetParam().expected;
    // Comparing field by field makes a failure name the field that differs.
    EXPECT_EQ(got.Visible, want.Visible);
    EXPECT_EQ(got.Width, want.Width);
    EXPECT_EQ(got.Height, want.Height);
    EXPECT_EQ(got.Top, want.Top);
    EXPECT_EQ(got.Left, want.Left);
}

// Only v=0 hides the window, and then the geometry stays zero even if a width was sent. A missing,
// unreadable or other v shows it. A missing or unreadable measure is filled from the current
// geometry: height=x keeps 240, while top=-1 passes as it is and left=$10 is 16.
INSTANTIATE_TEST_SUITE_P(
    Table, InputApiQr,
    ::testing::Values(QrCase{"", {219, 240, 100, 200, true}}, QrCase{"v=0", {0, 0, 0, 0, false}},
                      QrCase{"v=0&width=300", {0, 0, 0, 0, false}},
                      QrCase{"v=abc", {219, 240, 100, 200, true}},
                      QrCase{"v=2&width=300&height=x&top=-1&left=$10", {300, 240, -1, 16, true}}));

}  // namespace
}  // namespace velquor
