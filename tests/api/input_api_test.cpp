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

struct ApiCase {
    const char* target;
    Events events;
    friend void PrintTo(const ApiCase& c, std::ostream* os) { *os << c.target; }
};

TIdHTTPRequestInfo RequestFor(const char* target) {
    TIdHTTPRequestInfo request;
    request.Document = DecodeDocument(target);
    request.Params = DecodeParams(QueryOf(target));
    return request;
}

class InputApiEvents : public ::testing::TestWithParam<ApiCase> {};

TEST_P(InputApiEvents, RequestGivesExactlyTheseEventsAndOneHandOver) {
    testing::RecordingInput input;
    testing::RecordingQrWindow qr;
    InputQueue queue(input);
    InputApi api(queue, qr);
    TIdHTTPResponseInfo response;
    EXPECT_TRUE(api.HandleApiRequest(RequestFor(GetParam().target), response));
    ASSERT_TRUE(response.Deferred) << "input is answered once it reached the system";
    EXPECT_TRUE(input.Events().empty()) << "nothing runs before the server asks for the answer";
    response = testing::Settled(std::move(response));
    Events want = GetParam().events;
    want.push_back("flush");
    EXPECT_EQ(input.Events(), want) << GetParam().target;
    EXPECT_EQ(response.ResponseNo, 200);
    EXPECT_TRUE(response.ContentText.empty());
}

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
    EXPECT_TRUE(queue.jobs.empty());
}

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
    const std::string body(std::istreambuf_iterator<char>(*response.ContentStream), {});
    EXPECT_EQ(body, "{\"x\":-5,\"y\":300,\"width\":1920,\"height\":1080}");
    EXPECT_EQ(body.size(), 43u);
    EXPECT_EQ(response.ContentTypeHeader(), "text/html; charset=utf-8");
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
        response = testing::Settled(std::move(response));
        EXPECT_EQ(response.ResponseNo, 503) << target;
        EXPECT_TRUE(response.ContentText.empty()) << target;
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
    } cases[] = {{"/up.api", true},     {"/up.api?btn=right", true}, {"/down.api", false},
                 {"/click.api", false}, {"/doubleclick.api", false}, {"/move.api", false},
                 {"/wheel.api", false}, {"/backfw.api", false},      {"/pos.api", false}};
    for (const auto& c : cases) {
        testing::KeepingInputQueue queue;
        InputApi api(queue, qr);
        TIdHTTPResponseInfo response;
        ASSERT_TRUE(api.HandleApiRequest(RequestFor(c.target), response)) << c.target;
        response.Deferred([](TIdHTTPResponseInfo) {});
        ASSERT_EQ(queue.jobs.size(), 1u) << c.target;
        EXPECT_EQ(queue.jobs[0].alwaysRuns, c.alwaysRuns) << c.target;
    }
}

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
    request.Params = DecodeParams(GetParam().query);
    TIdHTTPResponseInfo response;
    ASSERT_TRUE(api.HandleApiRequest(request, response));
    EXPECT_FALSE(response.Deferred) << "the QR window is placed at once";
    EXPECT_TRUE(input.jobs.empty());
    ASSERT_EQ(qr.applied.size(), 1u);
    const TQrFormSync& got = qr.applied[0];
    const TQrFormSync& want = GetParam().expected;
    EXPECT_EQ(got.Visible, want.Visible);
    EXPECT_EQ(got.Width, want.Width);
    EXPECT_EQ(got.Height, want.Height);
    EXPECT_EQ(got.Top, want.Top);
    EXPECT_EQ(got.Left, want.Left);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InputApiQr,
    ::testing::Values(QrCase{"", {219, 240, 100, 200, true}}, QrCase{"v=0", {0, 0, 0, 0, false}},
                      QrCase{"v=0&width=300", {0, 0, 0, 0, false}},
                      QrCase{"v=abc", {219, 240, 100, 200, true}},
                      QrCase{"v=2&width=300&height=x&top=-1&left=$10", {300, 240, -1, 16, true}}));

}  // namespace
}  // namespace velquor
