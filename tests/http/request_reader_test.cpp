/*
 * Feeds RequestReader the bytes of HTTP requests in different portions and checks that the result
 * does not depend on where they were cut. In the table test a request goes through FeedInPieces,
 * which condenses the end state of a fresh reader into an Outcome to compare with the expected
 * one. The other tests drive readers directly: they hold the head to kHeadLimit and check when a
 * client is waiting for a go-ahead.
 */
#include "http/server/request_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velquor {
namespace {

using Result = RequestReader::Result;

// What one way of feeding a request gave.
struct Outcome {
    // The defaults describe an unfinished request, so a bare {} in the table expects NeedMore with
    // a blank record.
    Result result = Result::NeedMore;
    RawRequest raw;
    std::size_t leftover = 0;
};

// Compares each field that the table fills in; one left out here could differ between two ways of
// feeding unnoticed.
bool operator==(const Outcome& a, const Outcome& b) {
    return a.result == b.result && a.leftover == b.leftover && a.raw.method == b.raw.method &&
           a.raw.target == b.raw.target && a.raw.host == b.raw.host &&
           a.raw.origin == b.raw.origin && a.raw.contentType == b.raw.contentType &&
           a.raw.secFetchSite == b.raw.secFetchSite && a.raw.body == b.raw.body &&
           a.raw.expectsContinue == b.raw.expectsContinue && a.raw.pairingKey == b.raw.pairingKey &&
           a.raw.upgrade == b.raw.upgrade && a.raw.connection == b.raw.connection &&
           a.raw.webSocketKey == b.raw.webSocketKey &&
           a.raw.webSocketVersion == b.raw.webSocketVersion;
}

// GoogleTest finds this through the argument's namespace and prints with it when a comparison
// fails. A missing key shows as (none), which keeps it apart from an empty one.
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << "{result " << static_cast<int>(o.result) << ", " << o.raw.method << " "
               << o.raw.target << ", host '" << o.raw.host << "', origin '" << o.raw.origin
               << "', type '" << o.raw.contentType << "', site '" << o.raw.secFetchSite
               << "', body '" << o.raw.body << "', key '" << o.raw.pairingKey.value_or("(none)") << "', upgrade '"
               << o.raw.upgrade << "' '" << o.raw.connection << "' '" << o.raw.webSocketKey << "' '"
               << o.raw.webSocketVersion << "', leftover " << o.leftover << "}";
}

Outcome FeedInPieces(const std::vector<std::string_view>& pieces) {
    RequestReader reader;
    // Feeding goes on after the reader has finished, as when a cut falls right behind the request.
    // After Complete such bytes may only add to Leftover; after Bad they must change nothing.
    for (const std::string_view piece : pieces) {
        reader.Feed(piece);
    }
    if (reader.Last() == Result::NeedMore) {
        return {};  // an unfinished request has no record yet, however much of it was seen
    }
    // Bad comes through here too, with the method and target read before the fault, as the table's
    // two Bad rows expect.
    return {reader.Last(), reader.Request(), reader.Leftover()};
}

Outcome Whole(const std::string& request) {
    return FeedInPieces({request});
}

TEST(RequestReader, EveryWayOfSplittingARequestGivesTheSameRecord) {
    struct Case {
        const char* name;
        std::string request;
        Outcome expected;
    };
    const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
    // The inner braces fill RawRequest by position, so their order must follow its fields. In the
    // first row the key header comes twice in different case, and the first value, k1, wins.
    // Leftover counts the bytes behind the request: "GET /b HTTP/1.1" is 15 bytes and its two line
    // ends are 4, hence 19. The 65537-byte body is refused on its declared length alone, as none
    // of it is sent.
    const Case cases[] = {
        {"GET with every header the record keeps",
         "GET /move.api?x=1 HTTP/1.1\r\nHost: pc:8080\r\nOrigin: http://pc:8080\r\n"
         "Sec-Fetch-Site: same-origin\r\nX-Other: y\r\nx-velquor-key: k1\r\n"
         "X-Velquor-Key: k2\r\n\r\n",
         {Result::Complete,
          {"GET", "/move.api?x=1", "pc:8080", "http://pc:8080", "same-origin", "", "", false, "k1",
           "", "", "", ""},
          0}},
        {"WebSocket handshake",
         "GET /stream.api HTTP/1.1\r\nHost: pc\r\nUpgrade: websocket\r\n"
         "Connection: keep-alive, Upgrade\r\nSec-WebSocket-Key: a2V5\r\n"
         "Sec-WebSocket-Version: 13\r\n\r\n",
         {Result::Complete,
          {"GET", "/stream.api", "pc", "", "", "", "", false, std::nullopt, "websocket",
           "keep-alive, Upgrade", "a2V5", "13"},
          0}},
        {"HEAD",
         "HEAD /app.js HTTP/1.1\r\nHost: pc\r\n\r\n",
         {Result::Complete,
          {"HEAD", "/app.js", "pc", "", "", "", "", false, std::nullopt, "", "", "", ""},
          0}},
        {"form POST with Content-Length",
         "POST /f.api HTTP/1.1\r\nHost: pc\r\n" + form + "Content-Length: 7\r\n\r\na=1&b=2",
         {Result::Complete,
          {"POST", "/f.api", "pc", "", "", "application/x-www-form-urlencoded", "a=1&b=2", false,
           std::nullopt, "", "", "", ""},
          0}},
        {"chunked POST, several chunks",
         "POST /f.api HTTP/1.1\r\n" + form +
             "Transfer-Encoding: chunked\r\n\r\n3\r\na=1\r\n4\r\n&b=2\r\n0\r\n\r\n",
         {Result::Complete,
          {"POST", "/f.api", "", "", "", "application/x-www-form-urlencoded", "a=1&b=2", false, std::nullopt,
           "", "", "", ""},
          0}},
        {"chunked POST, only the last chunk",
         "POST /f.api HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         {Result::Complete, {"POST", "/f.api", "", "", "", "", "", false, std::nullopt, "", "", "", ""}, 0}},
        {"chunked POST with extension and trailer",
         "POST /f.api HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
         "2;x=y\r\nab\r\n0\r\nX-Trailer: 1\r\n\r\n",
         {Result::Complete,
          {"POST", "/f.api", "", "", "", "", "ab", false, std::nullopt, "", "", "", ""},
          0}},
        {"pipelined bytes after the request",
         "GET /a HTTP/1.1\r\nHost: pc\r\n\r\nGET /b HTTP/1.1\r\n\r\n",
         {Result::Complete, {"GET", "/a", "pc", "", "", "", "", false, std::nullopt, "", "", "", ""}, 19}},
        {"pipelined bytes after a body",
         "POST /f.api HTTP/1.1\r\nContent-Length: 2\r\nExpect: 100-continue\r\n\r\nabXYZ",
         {Result::Complete, {"POST", "/f.api", "", "", "", "", "ab", true, std::nullopt, "", "", "", ""}, 3}},
        {"pipelined bytes after a chunked body",
         "POST /f.api HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nq\r\n0\r\n\r\nGET",
         {Result::Complete, {"POST", "/f.api", "", "", "", "", "q", false, std::nullopt, "", "", "", ""}, 3}},
        {"bad chunk size",
         "POST /f HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n\r\n",
         {Result::Bad, {"POST", "/f", "", "", "", "", "", false, std::nullopt, "", "", "", ""}, 0}},
        {"body over the limit",
         "POST /f HTTP/1.1\r\nContent-Length: 65537\r\n\r\n",
         {Result::Bad, {"POST", "/f", "", "", "", "", "", false, std::nullopt, "", "", "", ""}, 0}},
        {"unfinished head", "GET /x HTTP/1.1\r\nHost: p", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& r = c.request;
        EXPECT_EQ(Whole(r), c.expected);
        // Both ends are included, so one piece is empty at 0 and at r.size(): an empty Feed must
        // not change the outcome.
        for (std::size_t at = 0; at <= r.size(); ++at) {
            const std::string_view all(r);
            ASSERT_EQ(FeedInPieces({all.substr(0, at), all.substr(at)}), c.expected)
                << "split at " << at;
        }
        // Single bytes interrupt every token and line end in one run, which a cut in two cannot
        // do.
        std::vector<std::string_view> bytes;
        for (std::size_t i = 0; i < r.size(); ++i) {
            bytes.push_back(std::string_view(r).substr(i, 1));
        }
        EXPECT_EQ(FeedInPieces(bytes), c.expected) << "one byte at a time";
    }
}

// The filler field is never ended, so the head cannot complete and the loop relies on the reader
// refusing it. Until then Space must offer room, or the next byte would have nowhere to go.
TEST(RequestReader, AHeadBeyondItsLimitIsBadAndSpaceNeverRunsOutBefore) {
    RequestReader reader;
    const std::string start = "GET / HTTP/1.1\r\nX-Filler: ";
    EXPECT_EQ(reader.Feed(start), Result::NeedMore);
    std::size_t fed = start.size();
    while (reader.Last() == Result::NeedMore) {
        ASSERT_FALSE(reader.Space().empty());
        reader.Feed("a");
        ++fed;
    }
    EXPECT_EQ(reader.Last(), Result::Bad);
    // Refusal exactly at the limit is allowed, because a head that is still open after kHeadLimit
    // bytes cannot end within it.
    EXPECT_LE(fed, RequestReader::kHeadLimit);
}

// The parser takes complete fields as they come, so a head of many small ones is held to the
// limit as a whole, however it arrives; one just within it is read.
TEST(RequestReader, TheHeadLimitCountsEveryFieldTaken) {
    // Small fields, then one that brings the head to exactly `bytes`.
    const auto head = [](std::size_t bytes) {
        std::string h = "GET /pos.api HTTP/1.1\r\nHost: pc\r\n";
        for (int i = 0; h.size() + 64 < bytes; ++i) {
            h += "X-" + std::to_string(i) + ": v\r\n";
        }
        // The 7 bytes are "Y: ", this field's line end and the blank line. For 100 bytes the loop
        // stops at h.size() 41, so 52 z's are added: 41 + 3 + 52 + 2 + 2 = 100. The loop's margin
        // of 64 keeps the subtraction from wrapping.
        h += "Y: " + std::string(bytes - h.size() - 7, 'z') + "\r\n";
        return h + "\r\n";
    };
    // The first two sizes pin the boundary: a head of exactly the limit is read, and one byte more
    // is refused.
    for (const std::size_t size : {RequestReader::kHeadLimit, RequestReader::kHeadLimit + 1,
                                   RequestReader::kHeadLimit * 2}) {
        const std::string h = head(size);
        ASSERT_EQ(h.size(), size);
        const Result expected = size <= RequestReader::kHeadLimit ? Result::Complete : Result::Bad;
        for (const std::size_t piece : {h.size(), std::size_t{100}, std::size_t{1}}) {
            SCOPED_TRACE(std::to_string(size) + " bytes in pieces of " + std::to_string(piece));
            RequestReader reader;
            // Stops at the first final result, since an oversized head may be refused before its
            // last piece; substr shortens the last piece where needed.
            for (std::size_t at = 0; at < h.size() && reader.Last() == Result::NeedMore;
                 at += piece) {
                reader.Feed(std::string_view(h).substr(at, piece));
            }
            EXPECT_EQ(reader.Last(), expected);
        }
    }
}

TEST(RequestReader, WaitsForAGoAheadOnlyBetweenHeadAndBody) {
    RequestReader reader;
    // The Expect header has arrived, but the blank line that ends the head has not, so there is
    // nothing to wait for yet.
    EXPECT_EQ(reader.Feed("POST /f HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 3\r\n"),
              Result::NeedMore);
    EXPECT_FALSE(reader.AwaitsContinue());
    reader.Feed("\r\n");
    EXPECT_TRUE(reader.AwaitsContinue());
    reader.Feed("abc");
    EXPECT_EQ(reader.Last(), Result::Complete);
    EXPECT_FALSE(reader.AwaitsContinue());

    // This reader also stands between head and body with 3 bytes to come, but its client did not
    // ask for a go-ahead.
    RequestReader plain;
    plain.Feed("POST /f HTTP/1.1\r\nContent-Length: 3\r\n\r\n");
    EXPECT_FALSE(plain.AwaitsContinue());
}

}  // namespace
}  // namespace velquor
