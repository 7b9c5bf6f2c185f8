/*
 * Checks the bytes the server sends for a given handler result, and the request record the handler
 * gets for given bytes from a client. A test usually installs an answer with SetAnswer, sends a
 * request to port_ and compares the parsed Response, the records in handler_.Seen() or the text in
 * Reported(). The installed answer runs only when a request is served, so whatever it captures by
 * reference must outlive the exchange. Seen() keeps growing during a test, which is why the
 * table-driven tests note its size before each request.
 */
#include "http/server/http_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <istream>
#include <memory>
#include <random>
#include <regex>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include "http/error_page.h"
#include "server_fixture.h"

namespace velquor::server_test {
namespace {

// Matches dates such as "Sun, 06 Nov 1994 08:49:37 GMT". The two literals join into one pattern,
// the first ending in the space before the year. Only the form is checked: a weekday that does not
// fit its date would pass.
const std::regex kHttpDate(
    R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) )"
    R"(\d{4} \d\d:\d\d:\d\d GMT)");

TEST_F(Server, StatusLineHeadersAndTextBody) {
    struct Case {
        const char* name;
        int status;
        const char* contentType;  // empty: the handler sets none
        // What the handler supplies, in UTF-8; body below holds the bytes expected on the wire,
        // which differ when the charset calls for a conversion.
        std::string text;
        const char* statusLine;
        const char* contentTypeHeader;  // empty: no header expected
        std::string body;
    };
    // A text type without a charset is labelled ISO-8859-1 and its text converted, while a type
    // that names UTF-8 keeps its bytes and JSON gets no charset at all. In the third case the nine
    // bytes of text become six: C3 A9 turns into the single byte E9, and E2 88 91, which has no
    // Latin-1 code, turns into a question mark.
    const Case cases[] = {
        {"typed text", 200, "text/plain; charset=utf-8", "hello", "HTTP/1.1 200 OK",
         "text/plain; charset=utf-8", "hello"},
        {"text type gets Latin-1", 404, "text/html", "<p>missing</p>", "HTTP/1.1 404 Not Found",
         "text/html; charset=ISO-8859-1", "<p>missing</p>"},
        {"UTF-8 text sent as Latin-1", 200, "text/html", "caf\xC3\xA9 \xE2\x88\x91",
         "HTTP/1.1 200 OK", "text/html; charset=ISO-8859-1", "caf\xE9 ?"},
        {"UTF-8 text kept for UTF-8", 200, "text/html; charset=utf-8", "caf\xC3\xA9",
         "HTTP/1.1 200 OK", "text/html; charset=utf-8", "caf\xC3\xA9"},
        {"no type, no body", 200, "", "", "HTTP/1.1 200 OK", "", ""},
        {"error status", 403, "text/html", "no", "HTTP/1.1 403 Forbidden",
         "text/html; charset=ISO-8859-1", "no"},
        {"JSON", 200, "application/json", "{\"x\":1}", "HTTP/1.1 200 OK", "application/json",
         "{\"x\":1}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        handler_.SetAnswer([&c](const TIdHTTPRequestInfo&, TIdHTTPResponseInfo& response) {
            response.ResponseNo = c.status;
            if (*c.contentType != '\0') {
                response.SetContentType(c.contentType);
            }
            response.ContentText = c.text;
        });
        const Response r = Get(port_, "/x");
        EXPECT_TRUE(r.complete);
        EXPECT_EQ(r.statusLine, c.statusLine);
        EXPECT_EQ(r.Header("connection"), "close");
        // The length counts the converted bytes, so the Latin-1 case expects 6 and not 9.
        EXPECT_EQ(r.Header("content-length"), std::to_string(c.body.size()));
        EXPECT_TRUE(std::regex_match(r.Header("date"), kHttpDate)) << r.Header("date");
        // Asked separately because an empty string from Header does not tell a missing header from
        // one without a value.
        EXPECT_EQ(r.Has("content-type"), *c.contentTypeHeader != '\0');
        EXPECT_EQ(r.Header("content-type"), c.contentTypeHeader);
        EXPECT_EQ(r.body, c.body);
    }
}

// Fills a string with bytes that are the same on each run, since the generator has a fixed seed.
// Each byte is the low part of one draw, so long content also holds zeros and line-end bytes, and
// a body handled as text or put together in the wrong order would not compare equal.
std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    std::mt19937 random(7);
    for (char& b : bytes) {
        b = static_cast<char>(random());
    }
    return bytes;
}

TEST_F(Server, StreamBodyIsSentWholeAndTextWinsOverStream) {
    // Larger than the socket buffer, so the answer goes out over several writes.
    const std::string content = Pattern(3 * 1024 * 1024 + 17);
    // The random suffix keeps test runs at the same time from writing to one another's file.
    const auto file = std::filesystem::temp_directory_path() /
                      ("velquor-body-" + std::to_string(std::random_device{}()));
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a request can open it.
    std::ofstream(file, std::ios::binary) << content;

    handler_.SetAnswer([&](const TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response) {
        response.SetContentType("text/javascript");
        // The response owns its stream, so each request opens the file anew and reads from the
        // start.
        response.ContentStream = std::make_unique<std::ifstream>(file, std::ios::binary);
        if (request.Document == "/both") {
            response.ContentText = "text wins";
        }
    });
    const Response streamed = Get(port_, "/file.js");
    EXPECT_TRUE(streamed.complete);
    EXPECT_EQ(streamed.Status(), 200);
    EXPECT_EQ(streamed.Header("content-length"), std::to_string(content.size()));
    EXPECT_EQ(streamed.Header("content-type"), "text/javascript; charset=ISO-8859-1");
    // Compared inside EXPECT_TRUE so that a mismatch prints the size instead of megabytes of
    // binary data.
    EXPECT_TRUE(streamed.body == content) << "body of " << streamed.body.size() << " bytes";

    const Response both = Get(port_, "/both");
    EXPECT_EQ(both.body, "text wins");
    // The nine characters of the text, not the size of the stream that was set beside it.
    EXPECT_EQ(both.Header("content-length"), "9");

    // HEAD keeps the length and leaves the body out.
    const Response head = Exchange(port_, "HEAD /file.js HTTP/1.1\r\nHost: pc\r\n\r\n");
    EXPECT_TRUE(head.complete);
    EXPECT_EQ(head.Status(), 200);
    EXPECT_EQ(head.Header("content-length"), std::to_string(content.size()));
    EXPECT_EQ(head.body, "");

    // An empty stream is an empty body.
    handler_.SetAnswer([](const TIdHTTPRequestInfo&, TIdHTTPResponseInfo& response) {
        // The length must still be sent, as 0, and not be left out because there is nothing to
        // read.
        response.ContentStream = std::make_unique<std::istringstream>("");
    });
    const Response empty = Get(port_, "/empty.js");
    EXPECT_EQ(empty.Header("content-length"), "0");
    EXPECT_EQ(empty.body, "");
    std::filesystem::remove(file);
}

TEST_F(Server, HandlerExceptionGivesTheErrorPageWithoutItsMessage) {
    handler_.SetAnswer([](const TIdHTTPRequestInfo&, TIdHTTPResponseInfo& response) {
        // Status and text are set before the throw to show that a partly filled response is
        // discarded: neither the 404 nor the text may reach the client.
        response.ResponseNo = 404;
        response.ContentText = "half-filled";
        throw std::runtime_error("Cannot open file \"/opt/velquor/app.js\"");
    });
    // Inline on the I/O thread, and on a worker (a "/ui" path waits for the UI queue first).
    for (const char* target : {"/x.js", "/ui.api"}) {
        SCOPED_TRACE(target);
        // The "/ui" handler blocks until its queue is served, so the queue has to be pumped while
        // the request is under way; a plain Get would leave it waiting.
        const Response r = GetServingUi(target);
        EXPECT_EQ(r.statusLine, "HTTP/1.1 500 Internal Server Error");
        EXPECT_EQ(r.body, ErrorPage(500));
        EXPECT_EQ(r.body.find("/opt/velquor"), std::string::npos);
        EXPECT_EQ(r.Header("content-type"), "text/html; charset=ISO-8859-1");
        EXPECT_EQ(r.Header("connection"), "close");
    }
    // The details go to the error report instead.
    EXPECT_NE(Reported().find("/opt/velquor/app.js"), std::string::npos) << Reported();
    // This exception type alone selects 503; the other exceptions thrown in this test give 500.
    handler_.SetAnswer([](const TIdHTTPRequestInfo&, TIdHTTPResponseInfo&) {
        throw ServiceUnavailable("the UI thread is busy");
    });
    const Response busy = Get(port_, "/busy.api");
    EXPECT_EQ(busy.statusLine, "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(busy.body, ErrorPage(503));
    // An int is not a std::exception, so a server that caught only that type would let this one
    // escape from its thread.
    handler_.SetAnswer([](const TIdHTTPRequestInfo&, TIdHTTPResponseInfo&) { throw 42; });
    EXPECT_EQ(Get(port_, "/odd").Status(), 500);
    // The server carries on.
    handler_.SetAnswer([](const TIdHTTPRequestInfo&, TIdHTTPResponseInfo& response) {
        response.ContentText = "still here";
    });
    EXPECT_EQ(Get(port_, "/after").body, "still here");
}

TEST_F(Server, OnlyGetHeadAndPostInAnyCaseReachTheHandler) {
    struct Case {
        const char* method;
        bool reaches;
    };
    const Case cases[] = {{"GET", true},      {"get", true},     {"Post", true},
                          {"hEaD", true},     {"DELETE", false}, {"PUT", false},
                          {"OPTIONS", false}, {"PATCH", false},  {"FROB", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        // Earlier cases have left their records in the list, so only the growth tells whether this
        // request reached the handler.
        const std::size_t before = handler_.Seen().size();
        const Response r =
            Exchange(port_, std::string(c.method) + " /x.api HTTP/1.1\r\nHost: pc\r\n\r\n");
        EXPECT_TRUE(r.complete);
        EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK");
        EXPECT_EQ(r.Header("connection"), "close");
        const auto seen = handler_.Seen();
        if (c.reaches) {
            ASSERT_EQ(seen.size(), before + 1);
            // The method is matched without regard to case but recorded as sent: "hEaD" stays
            // "hEaD".
            EXPECT_EQ(seen.back().Command, c.method);
            EXPECT_EQ(seen.back().Document, "/x.api");
        } else {
            // Other methods, even an unknown one, are answered by the server itself with an empty
            // 200 instead of an error status.
            EXPECT_EQ(seen.size(), before);
            EXPECT_EQ(r.body, "");
            EXPECT_EQ(r.Header("content-length"), "0");
            EXPECT_FALSE(r.Has("content-type"));
        }
    }
}

TEST_F(Server, RequestRecordFromTargetHeadersAndFormBody) {
    struct Case {
        const char* name;
        std::string request;
        std::string document;
        std::vector<std::string> params;
    };
    const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
    // Parameters are whole "name=value" items, those of the body before those of the query. In the
    // path, %20 becomes a space, the backslash (doubled only for C++) becomes a slash, and the
    // fragment is cut off. In the query, a plus becomes a space, and the lone byte %E9, which is
    // not valid UTF-8, is taken as Latin-1 and stored as C3 A9. The chunked case joins "a=1" and
    // "&b=2" before splitting. A body is read as parameters only for POST with the form type,
    // whose letter case and charset do not matter.
    const Case cases[] = {
        {"query decoded into items",
         "GET /move.api?x=12&y=-4 HTTP/1.1\r\n\r\n",
         "/move.api",
         {"x=12", "y=-4"}},
        {"path decoded, fragment dropped",
         "GET /a%20b\\c.js#frag HTTP/1.1\r\n\r\n",
         "/a b/c.js",
         {}},
        {"query items decoded",
         "GET /q.api?q=a+b%21&r=%E9 HTTP/1.1\r\n\r\n",
         "/q.api",
         {"q=a b!", "r=\xC3\xA9"}},
        {"empty item of a lone &", "GET /move.api?& HTTP/1.1\r\n\r\n", "/move.api", {""}},
        {"form body, then query",
         "POST /f.api?c=3 HTTP/1.1\r\n" + form + "Content-Length: 7\r\n\r\na=1&b=2",
         "/f.api",
         {"a=1", "b=2", "c=3"}},
        {"form body without query",
         "POST /f.api HTTP/1.1\r\n" + form + "Content-Length: 7\r\n\r\na=1&b=2",
         "/f.api",
         {"a=1", "b=2"}},
        {"form type with charset, lower-case method",
         "post /f.api?c=3 HTTP/1.1\r\nContent-Type: Application/X-WWW-Form-URLEncoded; "
         "charset=UTF-8\r\nContent-Length: 3\r\n\r\na=1",
         "/f.api",
         {"a=1", "c=3"}},
        {"chunked form body",
         "POST /f.api HTTP/1.1\r\n" + form +
             "Transfer-Encoding: chunked\r\n\r\n3\r\na=1\r\n4\r\n&b=2\r\n0\r\n\r\n",
         "/f.api",
         {"a=1", "b=2"}},
        {"other body type is not read as parameters",
         "POST /f.api?c=3 HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n\r\na=1",
         "/f.api",
         {"c=3"}},
        {"GET body is not read as parameters",
         "GET /f.api?c=3 HTTP/1.1\r\n" + form + "Content-Length: 3\r\n\r\na=1",
         "/f.api",
         {"c=3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = handler_.Seen().size();
        EXPECT_EQ(Exchange(port_, c.request).Status(), 200);
        const auto seen = handler_.Seen();
        ASSERT_EQ(seen.size(), before + 1);
        EXPECT_EQ(seen.back().Document, c.document);
        EXPECT_EQ(seen.back().Params, c.params);
    }

    // Two of the names are in lower case, since header names match in any case. The host keeps its
    // port.
    Exchange(port_,
             "GET /h.api HTTP/1.1\r\nhost: 192.168.1.5:8080\r\nOrigin: http://evil.example\r\n"
             "sec-fetch-site: cross-site\r\n\r\n");
    const auto seen = handler_.Seen();
    EXPECT_EQ(seen.back().Host, "192.168.1.5:8080");
    EXPECT_EQ(seen.back().Origin, "http://evil.example");
    EXPECT_EQ(seen.back().SecFetchSite, "cross-site");
    // Headers that are absent leave their fields empty, and nothing carries over from the request
    // before.
    Exchange(port_, "GET /h.api HTTP/1.0\r\n\r\n");
    EXPECT_EQ(handler_.Seen().back().Host, "");
    EXPECT_EQ(handler_.Seen().back().Origin, "");
    EXPECT_EQ(handler_.Seen().back().SecFetchSite, "");
}

TEST_F(Server, RequestArrivingInPiecesIsReadWhole) {
    ClientSocket client(Family::V4, port_);
    ASSERT_FALSE(client.ConnectError());
    const std::string request =
        "POST /f.api?z=9 HTTP/1.1\r\nHost: pc\r\nContent-Type: "
        "application/x-www-form-urlencoded\r\nContent-Length: 11\r\n\r\nab=12&cd=34";
    // Steps of seven bytes take no account of line ends, so header names arrive split across
    // pieces. The last piece may be shorter, as substr stops at the end.
    for (std::size_t at = 0; at < request.size(); at += 7) {
        client.Send(request.substr(at, 7));
        std::this_thread::sleep_for(2ms);  // lets each piece arrive on its own
    }
    const Response r = ReceiveResponse(client);
    EXPECT_EQ(r.Status(), 200);
    ASSERT_FALSE(handler_.Seen().empty());
    EXPECT_EQ(handler_.Seen().back().Params, (std::vector<std::string>{"ab=12", "cd=34", "z=9"}));
}

// A request refused on its head is answered at once: its body is never waited for, nor asked
// for with a go-ahead.
TEST_F(Server, ARequestRefusedOnItsHeadReadsNoBody) {
    for (const char* expect : {"", "Expect: 100-continue\r\n"}) {
        SCOPED_TRACE(expect);
        ClientSocket client(Family::V4, port_);
        // Promises 60000 bytes and sends none, so a server that waited for the body could not
        // answer here.
        client.Send(
            std::string("POST /refused.api HTTP/1.1\r\nHost: pc\r\nContent-Length: 60000\r\n") +
            expect + "\r\n");
        const Response r = ReceiveResponse(client);
        // With the Expect header, a go-ahead sent first would show up here as the status line in
        // place of the 403.
        EXPECT_EQ(r.statusLine, "HTTP/1.1 403 Forbidden");
        EXPECT_EQ(r.body, "refused");
    }
    // The refusal is decided from the head alone, before the handler is given the request to
    // answer.
    EXPECT_TRUE(handler_.Seen().empty()) << "the handler saw a refused request";
}

TEST_F(Server, BytesAfterTheRequestDoNotCutTheAnswerShort) {
    const std::string content = Pattern(1024 * 1024);
    handler_.SetAnswer([&content](const TIdHTTPRequestInfo&, TIdHTTPResponseInfo& response) {
        response.ContentStream = std::make_unique<std::istringstream>(content);
    });
    // A small receive buffer keeps most of the answer in the server's send buffer when its
    // write is done; the extra bytes are still unread on the server's side then.
    ClientSocket client(port_, 4096);
    ASSERT_FALSE(client.ConnectError());
    bool complete = false;
    // Closing a socket with unread input makes TCP send a reset, which can destroy answer bytes
    // still on their way. The server must therefore deal with the 64 KiB of extra input before it
    // closes, or the body arrives short.
    const std::string raw = client.SendAndReceiveAll(
        "GET /big.js HTTP/1.1\r\nHost: pc\r\n\r\n" + std::string(64 * 1024, 'x'), &complete);
    const Response r = Parse(raw, complete);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.Status(), 200);
    EXPECT_EQ(r.Header("content-length"), std::to_string(content.size()));
    EXPECT_TRUE(r.body == content) << "body of " << r.body.size() << " bytes";
}

TEST_F(Server, ExpectContinueGetsTheGoAheadBeforeTheBody) {
    ClientSocket client(Family::V4, port_);
    ASSERT_FALSE(client.ConnectError());
    client.Send(
        "POST /f.api HTTP/1.1\r\nHost: pc\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: 7\r\nExpect: 100-continue\r\n\r\n");
    // The body has not been sent yet, so nothing but the go-ahead can arrive here, and the final
    // answer is left whole for ReceiveResponse.
    EXPECT_EQ(client.ReceiveUntil("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
    client.Send("a=1&b=2");
    const Response r = ReceiveResponse(client);
    EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(r.body, "ok");
    ASSERT_FALSE(handler_.Seen().empty());
    EXPECT_EQ(handler_.Seen().back().Params, (std::vector<std::string>{"a=1", "b=2"}));
}

// A body that claims a length and then fails to read, as a file on a vanished disk would.
class FailingStream final : public std::istream {
public:
    // An istream swallows what its buffer throws and only sets badbit, unless badbit is in the
    // exception mask; with it there, the original error is rethrown to the reader. The base stores
    // the address of buffer_ before that member is constructed, which is fine as it does not use
    // it yet.
    FailingStream() : std::istream(&buffer_) { exceptions(std::ios::badbit); }

private:
    class Buffer final : public std::streambuf {
    protected:
        // Seeking to the end gives 100 whatever the offset, so measuring the stream by its end
        // position claims 100 bytes that do not exist. Asking for the current position also comes
        // through here, as an offset of 0 from where it stands.
        pos_type seekoff(off_type offset, std::ios::seekdir dir, std::ios::openmode) override {
            position_ = dir == std::ios::end   ? 100
                        : dir == std::ios::beg ? offset
                                               : position_ + offset;
            return position_;
        }
        // Needed for a seek back to a saved position, because the base version reports failure.
        pos_type seekpos(pos_type position, std::ios::openmode) override {
            position_ = position;
            return position_;
        }
        // The buffer never holds any characters, so the first read ends up here and fails.
        int_type underflow() override { throw std::runtime_error("disk gone"); }

    private:
        off_type position_ = 0;
    };
    Buffer buffer_;
};

// Paths ending in ".js" get the failing stream and all others plain text, so one handler serves
// both the broken request and the one that follows it.
TEST_F(Server, AFailingStepDropsOnlyItsConnectionAndIsReported) {
    handler_.SetAnswer([](const TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response) {
        if (request.Document.ends_with(".js")) {
            response.ContentStream = std::make_unique<FailingStream>();
        } else {
            response.ContentText = "fine";
        }
    });
    // On the I/O thread, and after a worker (a "/ui" path waits for the UI queue first).
    for (const char* target : {"/x.js", "/ui.js"}) {
        SCOPED_TRACE(target);
        const Response r = GetServingUi(target);
        EXPECT_TRUE(r.complete);
        // The connection closes without even a status line: once a head with a length had gone
        // out, the client could no longer be spared a broken answer.
        EXPECT_EQ(r.statusLine, "") << "an answer whose body cannot be read is not sent";
        EXPECT_EQ(Get(port_, "/next").body, "fine");
    }
    // The message thrown inside the stream buffer must come through to the error report, as the
    // client is told nothing.
    EXPECT_NE(Reported().find("disk gone"), std::string::npos) << Reported();
}

}  // namespace
}  // namespace velquor::server_test
