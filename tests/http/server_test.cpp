#include "http/error_page.h"
#include "http/server/beast_server.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "http/server/peer_counts.h"
#include "http/server/response_head.h"
#include "listen_queue.h"
#include "open_files.h"

namespace velquor {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Bounds every wait of a test, so that a fault shows as a failure rather than a hang.
constexpr auto kSocketTimeout = 10s;

enum class Family { V4, V6 };

tcp::endpoint Loopback(Family family, std::uint16_t port) {
    return family == Family::V4 ? tcp::endpoint(asio::ip::address_v4::loopback(), port)
                                : tcp::endpoint(asio::ip::address_v6::loopback(), port);
}

// A client connection whose every wait is bounded by kSocketTimeout.
class ClientSocket {
public:
    ClientSocket(Family family, std::uint16_t port) : socket_(context_) {
        socket_.connect(Loopback(family, port), connectError_);
    }
    // An IPv4 client with a small receive buffer (`receiveBuffer` bytes, 0 for the default).
    ClientSocket(std::uint16_t port, int receiveBuffer) : socket_(context_) {
        socket_.open(tcp::v4());
        socket_.set_option(asio::socket_base::receive_buffer_size(receiveBuffer));
        socket_.connect(Loopback(Family::V4, port), connectError_);
    }
    // An IPv4 client from the local address `from` (all of 127/8 is this machine).
    ClientSocket(std::uint16_t port, const char* from) : socket_(context_) {
        socket_.open(tcp::v4());
        socket_.bind(tcp::endpoint(asio::ip::make_address_v4(from), 0));
        socket_.connect(Loopback(Family::V4, port), connectError_);
    }
    ClientSocket(const ClientSocket&) = delete;
    ClientSocket& operator=(const ClientSocket&) = delete;

    const boost::system::error_code& ConnectError() const { return connectError_; }

    void Send(std::string_view bytes) {
        bool done = false;
        boost::system::error_code error;
        asio::async_write(socket_, asio::buffer(bytes),
                          [&](const boost::system::error_code& ec, std::size_t) {
                              error = ec;
                              done = true;
                          });
        RunBounded(done);
        if (!done || error) {
            throw std::runtime_error("send: " + (done ? error.message() : "timed out"));
        }
    }

    // Everything until the server closes; `complete` is false when the time-out ended it.
    std::string ReceiveAll(bool* complete = nullptr) { return SendAndReceiveAll({}, complete); }

    // Sends `bytes` while it reads everything until the server closes, as a client does that
    // sends more than the server reads before answering.
    std::string SendAndReceiveAll(std::string_view bytes, bool* complete = nullptr) {
        bool sent = bytes.empty();
        if (!sent) {
            asio::async_write(socket_, asio::buffer(bytes),
                              [&](const boost::system::error_code&, std::size_t) { sent = true; });
        }
        std::string out;
        std::array<char, 16384> buffer;
        bool done = false;
        bool timedOut = false;
        std::function<void()> next = [&] {
            socket_.async_read_some(asio::buffer(buffer),
                                    [&](const boost::system::error_code& ec, std::size_t n) {
                                        out.append(buffer.data(), n);
                                        if (ec) {
                                            done = true;  // end of stream, or a reset
                                            timedOut = ec == asio::error::operation_aborted;
                                        } else {
                                            next();
                                        }
                                    });
        };
        next();
        // Returns once the read and the write are both over, or the bound has passed.
        RunBounded(done);
        if (!sent) {
            boost::system::error_code ignored;
            socket_.cancel(ignored);
            context_.restart();
            context_.run();
        }
        if (complete != nullptr) {
            *complete = done && sent && !timedOut;
        }
        return out;
    }

    // Reads until `until` has arrived (bounded); what came.
    std::string ReceiveUntil(std::string_view until) {
        std::string out;
        bool done = false;
        std::array<char, 256> buffer;
        std::function<void()> next = [&] {
            socket_.async_read_some(asio::buffer(buffer),
                                    [&](const boost::system::error_code& ec, std::size_t n) {
                                        out.append(buffer.data(), n);
                                        if (ec || out.find(until) != std::string::npos) {
                                            done = true;
                                        } else {
                                            next();
                                        }
                                    });
        };
        next();
        RunBounded(done);
        return out;
    }

private:
    void RunBounded(bool& done) {
        context_.restart();
        context_.run_for(kSocketTimeout);
        if (!done) {
            boost::system::error_code ignored;
            socket_.cancel(ignored);
            context_.restart();
            context_.run();
        }
    }

    asio::io_context context_;
    tcp::socket socket_;
    boost::system::error_code connectError_;
};

struct Response {
    bool complete = false;  // the server closed the connection
    std::string statusLine;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;

    int Status() const { return statusLine.size() >= 12 ? std::stoi(statusLine.substr(9, 3)) : 0; }
    bool Has(const std::string& name) const { return headers.count(name) != 0; }
    std::string Header(const std::string& name) const {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

Response Parse(const std::string& raw, bool complete) {
    Response response;
    response.complete = complete;
    const auto headEnd = raw.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
        response.body = raw;
        return response;
    }
    std::istringstream head(raw.substr(0, headEnd + 2));
    std::string line;
    std::getline(head, line);
    response.statusLine = line.substr(0, line.size() - 1);
    while (std::getline(head, line) && line.size() > 1) {
        line.pop_back();
        const auto colon = line.find(':');
        std::string name = line.substr(0, colon);
        for (char& c : name) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        response.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
    response.body = raw.substr(headEnd + 4);
    return response;
}

Response ReceiveResponse(ClientSocket& client) {
    bool complete = false;
    std::string raw = client.ReceiveAll(&complete);
    return Parse(raw, complete);
}

Response Exchange(std::uint16_t port, const std::string& request, Family family = Family::V4) {
    ClientSocket client(family, port);
    if (client.ConnectError()) {
        throw std::runtime_error("connect: " + client.ConnectError().message());
    }
    client.Send(request);
    return ReceiveResponse(client);
}

Response Get(std::uint16_t port, const std::string& target, Family family = Family::V4) {
    return Exchange(port, "GET " + target + " HTTP/1.1\r\nHost: pc\r\n\r\n", family);
}

// Stands in for the UI thread: calls posted to it run only when the test pumps.
class UiQueue {
public:
    // Called from a handler: waits until the UI side has run `call`.
    void RunOnUi(std::function<void()> call) {
        std::unique_lock lock(mutex_);
        bool done = false;
        queue_.push_back([&] {
            call();
            done = true;
        });
        ++posted_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return done; });
    }
    // What the server gets as its pump: serves whatever is queued.
    void Pump() {
        std::unique_lock lock(mutex_);
        ++pumps_;
        while (!queue_.empty()) {
            auto call = std::move(queue_.front());
            queue_.pop_front();
            call();
        }
        changed_.notify_all();
    }
    // Waits (bounded) until `count` calls have been posted in all.
    bool WaitForPosted(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kSocketTimeout, [&] { return posted_ >= count; });
    }
    int Pumps() {
        std::lock_guard lock(mutex_);
        return pumps_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> queue_;
    int posted_ = 0;
    int pumps_ = 0;
};

// A handler whose answer each test chooses. "/ui..." paths wait for the UI queue, like the
// real handler's QR window calls; only those are declared as waiting.
class FakeHandler final : public IRequestHandler {
public:
    using Answer = std::function<void(const TIdHTTPRequestInfo&, TIdHTTPResponseInfo&)>;
    UiQueue ui;

    void SetAnswer(Answer answer) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }

    void Handle(const TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response) override {
        Answer answer;
        {
            std::lock_guard lock(mutex_);
            seen_.push_back(request);
            answer = answer_;
        }
        if (request.Document.starts_with("/ui")) {
            ui.RunOnUi([] {});
        }
        ++finished_;
        answer(request, response);
    }
    bool MayWait(const TIdHTTPRequestInfo& request) const override {
        return request.Document.starts_with("/ui");
    }
    // "/refused..." is refused on its head, as a request without the pairing key is.
    bool RefusesHead(const TIdHTTPRequestInfo& head, TIdHTTPResponseInfo& response) override {
        if (!head.Document.starts_with("/refused")) {
            return false;
        }
        response.ResponseNo = 403;
        response.ContentText = "refused";
        return true;
    }

    std::vector<TIdHTTPRequestInfo> Seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    int Finished() const { return finished_.load(); }

private:
    std::mutex mutex_;
    Answer answer_ = [](const TIdHTTPRequestInfo&, TIdHTTPResponseInfo& response) {
        response.SetContentType("text/plain; charset=utf-8");
        response.ContentText = "ok";
    };
    std::vector<TIdHTTPRequestInfo> seen_;
    std::atomic<int> finished_{0};
};

class Server : public ::testing::Test {
protected:
    void Start(BeastServerOptions options = {}) {
        options.reportError = [this](const std::string& text) {
            const std::lock_guard lock(reportedMutex_);
            reported_.push_back(text);
        };
        server_ = std::make_unique<BeastHttpServer>(handler_, options);
        server_->Activate(0);
        port_ = server_->BoundPort();
        ASSERT_TRUE(server_->Active());
        ASSERT_NE(port_, 0);
    }
    void SetUp() override { Start(); }
    void TearDown() override {
        if (server_) {
            server_->Deactivate([this] { handler_.ui.Pump(); });
        }
    }

    // A GET while this thread's stand-in UI thread keeps serving queued calls.
    Response GetServingUi(const std::string& target) {
        std::atomic<bool> done{false};
        std::thread ui([&] {
            while (!done.load()) {
                handler_.ui.Pump();
                std::this_thread::sleep_for(1ms);
            }
        });
        Response r;
        try {
            r = Get(port_, target);
        } catch (...) {
            done = true;
            ui.join();
            throw;
        }
        done = true;
        ui.join();
        return r;
    }

    // What the server reported as having gone wrong, all in one.
    std::string Reported() {
        const std::lock_guard lock(reportedMutex_);
        std::string all;
        for (const auto& line : reported_) {
            all += line + "\n";
        }
        return all;
    }

    std::mutex reportedMutex_;
    std::vector<std::string> reported_;
    FakeHandler handler_;
    std::unique_ptr<BeastHttpServer> server_;
    std::uint16_t port_ = 0;
};

const std::regex kHttpDate(
    R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) )"
    R"(\d{4} \d\d:\d\d:\d\d GMT)");

TEST(HttpDate, IsAnImfFixdateInGmt) {
    EXPECT_EQ(FormatHttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(FormatHttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(FormatHttpDate(951868799), "Tue, 29 Feb 2000 23:59:59 GMT");
    EXPECT_EQ(FormatHttpDate(4102444800), "Fri, 01 Jan 2100 00:00:00 GMT");
}

TEST_F(Server, StatusLineHeadersAndTextBody) {
    struct Case {
        const char* name;
        int status;
        const char* contentType;  // empty: the handler sets none
        std::string text;
        const char* statusLine;
        const char* contentTypeHeader;  // empty: no header expected
        std::string body;
    };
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
        EXPECT_EQ(r.Header("content-length"), std::to_string(c.body.size()));
        EXPECT_TRUE(std::regex_match(r.Header("date"), kHttpDate)) << r.Header("date");
        EXPECT_EQ(r.Has("content-type"), *c.contentTypeHeader != '\0');
        EXPECT_EQ(r.Header("content-type"), c.contentTypeHeader);
        EXPECT_EQ(r.body, c.body);
    }
}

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
    const auto file = std::filesystem::temp_directory_path() /
                      ("velquor-body-" + std::to_string(std::random_device{}()));
    std::ofstream(file, std::ios::binary) << content;

    handler_.SetAnswer([&](const TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response) {
        response.SetContentType("text/javascript");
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
    EXPECT_TRUE(streamed.body == content) << "body of " << streamed.body.size() << " bytes";

    const Response both = Get(port_, "/both");
    EXPECT_EQ(both.body, "text wins");
    EXPECT_EQ(both.Header("content-length"), "9");

    // HEAD keeps the length and leaves the body out.
    const Response head = Exchange(port_, "HEAD /file.js HTTP/1.1\r\nHost: pc\r\n\r\n");
    EXPECT_TRUE(head.complete);
    EXPECT_EQ(head.Status(), 200);
    EXPECT_EQ(head.Header("content-length"), std::to_string(content.size()));
    EXPECT_EQ(head.body, "");

    // An empty stream is an empty body.
    handler_.SetAnswer([](const TIdHTTPRequestInfo&, TIdHTTPResponseInfo& response) {
        response.ContentStream = std::make_unique<std::istringstream>("");
    });
    const Response empty = Get(port_, "/empty.js");
    EXPECT_EQ(empty.Header("content-length"), "0");
    EXPECT_EQ(empty.body, "");
    std::filesystem::remove(file);
}

TEST_F(Server, HandlerExceptionGivesTheErrorPageWithoutItsMessage) {
    handler_.SetAnswer([](const TIdHTTPRequestInfo&, TIdHTTPResponseInfo& response) {
        response.ResponseNo = 404;
        response.ContentText = "half-filled";
        throw std::runtime_error("Cannot open file \"/opt/velquor/app.js\"");
    });
    // Inline on the I/O thread, and on a worker (a "/ui" path waits for the UI queue first).
    for (const char* target : {"/x.js", "/ui.api"}) {
        SCOPED_TRACE(target);
        const Response r = GetServingUi(target);
        EXPECT_EQ(r.statusLine, "HTTP/1.1 500 Internal Server Error");
        EXPECT_EQ(r.body, ErrorPage(500));
        EXPECT_EQ(r.body.find("/opt/velquor"), std::string::npos);
        EXPECT_EQ(r.Header("content-type"), "text/html; charset=ISO-8859-1");
        EXPECT_EQ(r.Header("connection"), "close");
    }
    // The details go to the error report instead.
    EXPECT_NE(Reported().find("/opt/velquor/app.js"), std::string::npos) << Reported();
    handler_.SetAnswer([](const TIdHTTPRequestInfo&, TIdHTTPResponseInfo&) {
        throw ServiceUnavailable("the UI thread is busy");
    });
    const Response busy = Get(port_, "/busy.api");
    EXPECT_EQ(busy.statusLine, "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(busy.body, ErrorPage(503));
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
        const std::size_t before = handler_.Seen().size();
        const Response r =
            Exchange(port_, std::string(c.method) + " /x.api HTTP/1.1\r\nHost: pc\r\n\r\n");
        EXPECT_TRUE(r.complete);
        EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK");
        EXPECT_EQ(r.Header("connection"), "close");
        const auto seen = handler_.Seen();
        if (c.reaches) {
            ASSERT_EQ(seen.size(), before + 1);
            EXPECT_EQ(seen.back().Command, c.method);
            EXPECT_EQ(seen.back().Document, "/x.api");
        } else {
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

    Exchange(port_,
             "GET /h.api HTTP/1.1\r\nhost: 192.168.1.5:8080\r\nOrigin: http://evil.example\r\n"
             "sec-fetch-site: cross-site\r\n\r\n");
    const auto seen = handler_.Seen();
    EXPECT_EQ(seen.back().Host, "192.168.1.5:8080");
    EXPECT_EQ(seen.back().Origin, "http://evil.example");
    EXPECT_EQ(seen.back().SecFetchSite, "cross-site");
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
    for (std::size_t at = 0; at < request.size(); at += 7) {
        client.Send(request.substr(at, 7));
        std::this_thread::sleep_for(2ms);  // lets each piece arrive on its own
    }
    const Response r = ReceiveResponse(client);
    EXPECT_EQ(r.Status(), 200);
    ASSERT_FALSE(handler_.Seen().empty());
    EXPECT_EQ(handler_.Seen().back().Params, (std::vector<std::string>{"ab=12", "cd=34", "z=9"}));
}

TEST_F(Server, ListensOnIpv4AndIpv6) {
    ASSERT_TRUE(server_->ListensOnIpv6()) << "this system offers IPv6: the server must use it";
    EXPECT_EQ(Get(port_, "/v4", Family::V4).body, "ok");
    EXPECT_EQ(Get(port_, "/v6", Family::V6).body, "ok");
}

// Listens on one family only, as another program holding the port would.
class PortHolder {
public:
    explicit PortHolder(Family family) : acceptor_(context_) {
        const tcp::endpoint any = family == Family::V4
                                      ? tcp::endpoint(asio::ip::address_v4::any(), 0)
                                      : tcp::endpoint(asio::ip::address_v6::any(), 0);
        acceptor_.open(any.protocol());
        if (family == Family::V6) {
            acceptor_.set_option(asio::ip::v6_only(true));
        }
        acceptor_.bind(any);
        acceptor_.listen();
    }
    std::uint16_t Port() const { return acceptor_.local_endpoint().port(); }

private:
    asio::io_context context_;
    tcp::acceptor acceptor_;
};

TEST(ServerActivation, PortTakenOnEitherFamilyThrowsAndLeavesNothingListening) {
    for (const Family taken : {Family::V4, Family::V6}) {
        SCOPED_TRACE(taken == Family::V4 ? "IPv4 taken" : "IPv6 taken");
        PortHolder holder(taken);
        FakeHandler handler;
        BeastHttpServer server(handler);
        EXPECT_THROW(server.Activate(holder.Port()), std::runtime_error);
        EXPECT_FALSE(server.Active());
        EXPECT_EQ(server.BoundPort(), 0);
        const Family other = taken == Family::V4 ? Family::V6 : Family::V4;
        ClientSocket probe(other, holder.Port());
        EXPECT_EQ(probe.ConnectError(), asio::error::connection_refused)
            << "something still listens";

        // The same server starts on a free port afterwards.
        server.Activate(0);
        EXPECT_TRUE(server.Active());
        EXPECT_EQ(Get(server.BoundPort(), "/").body, "ok");
        server.Deactivate();
    }
}

TEST(ServerActivation, RestartsOnTheSamePortAfterServing) {
    FakeHandler handler;
    BeastHttpServer server(handler);
    server.Activate(0);
    const std::uint16_t port = server.BoundPort();
    // Connections closed by the server leave TIME_WAIT sockets on its port.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(Get(port, "/").Status(), 200);
    }
    server.Deactivate();
    EXPECT_FALSE(server.Active());
    EXPECT_EQ(ClientSocket(Family::V4, port).ConnectError(), asio::error::connection_refused);
    server.Activate(port);
    EXPECT_TRUE(server.Active());
    EXPECT_EQ(Get(port, "/").body, "ok");
    // Activating an active server changes nothing.
    server.Activate(0);
    EXPECT_EQ(server.BoundPort(), port);
}

TEST_F(Server, WaitingHandlerDoesNotStallOthers) {
    std::thread waiting([this] { EXPECT_EQ(Get(port_, "/ui/slow").body, "ok"); });
    ASSERT_TRUE(handler_.ui.WaitForPosted(1));
    // The "UI thread" is busy: other requests are still answered meanwhile.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Get(port_, "/fast").body, "ok");
    }
    EXPECT_EQ(handler_.Finished(), 5);
    handler_.ui.Pump();
    waiting.join();
    EXPECT_EQ(handler_.Finished(), 6);
}

TEST_F(Server, StopCompletesWhileHandlersWaitAndConnectionsAreOpen) {
    // One handler waits for the UI thread, one client has sent half a request, one has only
    // connected.
    Response waitingResponse;
    std::thread waiting([&] { waitingResponse = Get(port_, "/ui/stop"); });
    ASSERT_TRUE(handler_.ui.WaitForPosted(1));
    ClientSocket half(Family::V4, port_);
    half.Send("GET /half HTTP/1.1\r\nHo");
    ClientSocket idle(port_, "127.0.0.3");
    // Until then the kernel holds it, and a listener's close drops it without a word.
    ASSERT_TRUE(testing::WaitUntilAccepted(port_, "127.0.0.3", 1, kSocketTimeout));

    server_->Deactivate([this] { handler_.ui.Pump(); });
    EXPECT_FALSE(server_->Active());
    EXPECT_GE(handler_.ui.Pumps(), 1);
    EXPECT_EQ(handler_.Finished(), 1) << "the waiting handler was released and finished";
    waiting.join();
    EXPECT_TRUE(waitingResponse.complete) << "its connection was closed";

    bool complete = false;
    EXPECT_EQ(half.ReceiveAll(&complete), "");
    EXPECT_TRUE(complete);
    EXPECT_EQ(idle.ReceiveAll(&complete), "");
    EXPECT_TRUE(complete);
    EXPECT_EQ(ClientSocket(Family::V4, port_).ConnectError(), asio::error::connection_refused);
    EXPECT_EQ(ClientSocket(Family::V6, port_).ConnectError(), asio::error::connection_refused);
    server_.reset();
}

TEST_F(Server, OversizedOrMalformedRequestGets400WithoutStallingOthers) {
    const std::string bigHead =
        "GET /big HTTP/1.1\r\nHost: pc\r\nX-Filler: " + std::string(9000, 'a') + "\r\n\r\n";
    const std::string bigBody =
        "POST /big HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: 70000\r\n\r\n" +
        std::string(70000, 'b');
    const std::string badLine = "GET /x HTTP/9.x\r\n\r\n";
    for (const std::string* request : {&bigHead, &bigBody, &badLine}) {
        SCOPED_TRACE(request->substr(0, 20));
        // A slow bad client is in the middle of its request meanwhile.
        ClientSocket slow(Family::V4, port_);
        slow.Send(request->substr(0, 4000));
        EXPECT_EQ(Get(port_, "/fine").body, "ok");
        slow.Send(request->substr(4000 < request->size() ? 4000 : request->size()));
        const Response r = ReceiveResponse(slow);
        EXPECT_TRUE(r.complete);
        EXPECT_EQ(r.statusLine, "HTTP/1.1 400 Bad Request");
        EXPECT_EQ(r.Header("content-length"), "0");
        EXPECT_EQ(r.Header("connection"), "close");
    }
    for (const auto& seen : handler_.Seen()) {
        EXPECT_NE(seen.Document, "/big");
    }
    // Just inside the limits is fine.
    const std::string fits =
        "GET /fits HTTP/1.1\r\nX-Filler: " + std::string(8000, 'a') + "\r\n\r\n";
    EXPECT_EQ(Exchange(port_, fits).Status(), 200);
}

TEST_F(Server, SilentClientIsDroppedAfterTheReadTimeout) {
    server_->Deactivate();
    BeastServerOptions options;
    options.idleTimeout = 300ms;
    options.requestTimeout = 300ms;
    options.readTimeout = 300ms;
    Start(options);

    ClientSocket silent(Family::V4, port_);
    silent.Send("GET /never-finished HTTP/1.1\r\nHost: pc\r\n");
    ClientSocket mute(Family::V4, port_);
    EXPECT_EQ(Get(port_, "/fine").body, "ok");

    bool complete = false;
    EXPECT_EQ(silent.ReceiveAll(&complete), "");
    EXPECT_TRUE(complete) << "not closed within the time-out";
    EXPECT_EQ(mute.ReceiveAll(&complete), "");
    EXPECT_TRUE(complete) << "not closed within the time-out";
    for (const auto& seen : handler_.Seen()) {
        EXPECT_NE(seen.Document, "/never-finished");
    }
}

TEST_F(Server, AtTheConnectionLimitNewClientsWaitForAFreeSlot) {
    server_->Deactivate();
    BeastServerOptions options;
    options.maxConnections = 2;
    // One reactor: whatever it answers, it has seen every socket that was ready before.
    options.ioThreads = 1;
    Start(options);

    // Until the system holds `count` connections that the server has not accepted, where the
    // system tells; never beyond the bound.
    const auto untilAwaitingAccept = [this](std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + kSocketTimeout;
        for (;;) {
            const std::optional<std::size_t> waiting = testing::ConnectionsAwaitingAccept(port_);
            if (!waiting || *waiting == count || std::chrono::steady_clock::now() > deadline) {
                return;
            }
            std::this_thread::sleep_for(1ms);
        }
    };

    // Two clients hold both slots with heads that are not finished yet.
    constexpr std::string_view kHead =
        "POST /held HTTP/1.1\r\nContent-Length: 2\r\nExpect: 100-continue\r\n";
    auto first = std::make_unique<ClientSocket>(Family::V4, port_);
    ClientSocket second(Family::V4, port_);
    first->Send(kHead);
    second.Send(kHead);
    untilAwaitingAccept(0);
    ClientSocket third(Family::V4, port_);
    third.Send("GET /third HTTP/1.1\r\n\r\n");
    untilAwaitingAccept(1);

    // The go-ahead for the second comes from a turn of the reactor after the one that gave the
    // first's, and so after the third was ready to accept: a server over its limit would have
    // served it by then. Neither go-ahead frees a slot.
    first->Send("\r\n");
    EXPECT_EQ(first->ReceiveUntil("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
    second.Send("\r\n");
    EXPECT_EQ(second.ReceiveUntil("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
    EXPECT_EQ(handler_.Seen().size(), 0u) << "served beyond the limit";

    // The first's slot is free once it has its answer and the server has closed.
    first->Send("ok");
    EXPECT_EQ(ReceiveResponse(*first).body, "ok");
    EXPECT_EQ(ReceiveResponse(third).body, "ok");
    second.Send("ok");
    EXPECT_EQ(ReceiveResponse(second).body, "ok");
    EXPECT_EQ(handler_.Seen().size(), 3u);
}

TEST_F(Server, ParallelClientsAllGetTheirAnswer) {
    handler_.SetAnswer([](const TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response) {
        response.ContentText = request.Params.empty() ? "none" : request.Params.front();
    });
    // Some requests wait for the UI queue, which a stand-in UI thread keeps serving.
    std::atomic<bool> done{false};
    std::thread ui([&] {
        while (!done.load()) {
            handler_.ui.Pump();
            std::this_thread::sleep_for(1ms);
        }
    });
    for (const unsigned ioThreads : {1u, 2u}) {
        SCOPED_TRACE(std::to_string(ioThreads) + " I/O threads");
        server_->Deactivate([this] { handler_.ui.Pump(); });
        BeastServerOptions options;
        options.ioThreads = ioThreads;
        Start(options);
        constexpr int kThreads = 16;
        constexpr int kEach = 60;
        std::atomic<int> right{0};
        std::vector<std::thread> clients;
        for (int t = 0; t < kThreads; ++t) {
            clients.emplace_back([&, t] {
                for (int i = 0; i < kEach; ++i) {
                    const std::string item = "n=" + std::to_string(t * kEach + i);
                    const std::string path = (i % 10 == 0 ? "/ui.api?" : "/move.api?") + item;
                    const Response r = Get(port_, path, t % 2 ? Family::V6 : Family::V4);
                    if (r.complete && r.Status() == 200 && r.body == item) {
                        ++right;
                    }
                }
            });
        }
        for (auto& c : clients) {
            c.join();
        }
        EXPECT_EQ(right.load(), kThreads * kEach);
    }
    done = true;
    ui.join();
}

TEST(PeerKey, Ipv4AddressWholeIpv6ByItsSlash64) {
    const auto bytes = [](const char* text) {
        const auto address = asio::ip::make_address(text);
        return address.is_v4()
                   ? asio::ip::make_address_v6(asio::ip::v4_mapped, address.to_v4()).to_bytes()
                   : address.to_v6().to_bytes();
    };
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.2", false},
        {"192.168.1.5", "::ffff:192.168.1.5", true},
        {"::ffff:10.0.0.1", "::ffff:10.0.0.2", false},
        {"2001:db8:1:2::1", "2001:db8:1:2:ffff:ffff:ffff:ffff", true},
        {"2001:db8:1:2::1", "2001:db8:1:3::1", false},
        {"fe80::1", "fe80::2", true},
        {"::1", "::ffff:0.0.0.1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " and " + c.b);
        EXPECT_EQ(PeerKeyOf(bytes(c.a)) == PeerKeyOf(bytes(c.b)), c.same);
    }
}

TEST_F(Server, IdleConnectionsOfOnePeerDoNotKeepOthersOut) {
    server_->Deactivate();
    BeastServerOptions options;
    // Deadlines far off: here only the per-peer cap keeps the idle peer in check.
    options.idleTimeout = 120s;
    options.requestTimeout = 120s;
    Start(options);
    constexpr std::size_t kIdle = 600;
    ASSERT_TRUE(testing::RaiseOpenFileLimit(4 * kIdle + 64));

    // All of 127/8 is this machine: another address is another peer.
    asio::io_context context;
    std::vector<std::unique_ptr<tcp::socket>> idle;
    const tcp::endpoint idlePeer(asio::ip::make_address_v4("127.0.0.2"), 0);
    for (std::size_t i = 0; i < kIdle; ++i) {
        auto socket = std::make_unique<tcp::socket>(context);
        socket->open(tcp::v4());
        socket->bind(idlePeer);
        boost::system::error_code ec;
        socket->connect(Loopback(Family::V4, port_), ec);
        ASSERT_FALSE(ec) << "connection " << i << ": " << ec.message();
        idle.push_back(std::move(socket));
    }
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Get(port_, "/other-peer").body, "ok");
    }

    // Each one beyond the cap took the place of the peer's longest silent one: as many were
    // closed as the cap was passed by, and the rest are kept.
    std::size_t closed = 0;
    std::array<char, 1> byte;
    for (auto& socket : idle) {
        socket->async_read_some(asio::buffer(byte),
                                [&](const boost::system::error_code&, std::size_t) { ++closed; });
    }
    const std::size_t beyondCap = kIdle - options.maxConnectionsPerPeer;
    const auto bound = std::chrono::steady_clock::now() + kSocketTimeout;
    while (closed < beyondCap && context.run_one_until(bound) != 0) {
    }
    context.poll();
    EXPECT_EQ(closed, beyondCap);
    for (auto& socket : idle) {
        socket->close();
    }
    context.restart();
    context.run();
    EXPECT_EQ(Get(port_, "/after").body, "ok");
}

// Head and body share one deadline from the first byte, which no read renews; the slot is free
// again once the trickler is cut off.
TEST_F(Server, ATricklingRequestIsCutOffAtItsDeadline) {
    server_->Deactivate();
    BeastServerOptions options;
    options.requestTimeout = 500ms;
    // Far beyond the test's bound: a deadline renewed by every byte would never end it.
    options.idleTimeout = 120s;
    options.readTimeout = 120s;
    options.maxConnections = 1;
    Start(options);

    struct Case {
        const char* name;
        std::string atOnce;
        std::string trickled;
    };
    const Case cases[] = {
        {"head", "", "GET /trickle HTTP/1.1\r\nX-Filler: " + std::string(7000, 'a')},
        {"body", "POST /trickle.api HTTP/1.1\r\nContent-Length: 60000\r\n\r\n",
         std::string(60000, 'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientSocket slow(Family::V4, port_);
        if (!c.atOnce.empty()) {
            slow.Send(c.atOnce);
        }
        const auto bound = std::chrono::steady_clock::now() + kSocketTimeout;
        bool cut = false;
        for (std::size_t at = 0; at < c.trickled.size() && std::chrono::steady_clock::now() < bound;
             ++at) {
            try {
                slow.Send(c.trickled.substr(at, 1));
            } catch (const std::runtime_error&) {
                cut = true;  // the server has closed the connection
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_TRUE(cut) << "still open after the whole bound";
        bool complete = false;
        EXPECT_EQ(slow.ReceiveAll(&complete), "");
        EXPECT_EQ(Get(port_, "/next").body, "ok") << "the one slot is still held";
    }
    for (const auto& seen : handler_.Seen()) {
        EXPECT_FALSE(seen.Document.starts_with("/trickle"));
    }
}

// A request refused on its head is answered at once: its body is never waited for, nor asked
// for with a go-ahead.
TEST_F(Server, ARequestRefusedOnItsHeadReadsNoBody) {
    for (const char* expect : {"", "Expect: 100-continue\r\n"}) {
        SCOPED_TRACE(expect);
        ClientSocket client(Family::V4, port_);
        client.Send(
            std::string("POST /refused.api HTTP/1.1\r\nHost: pc\r\nContent-Length: 60000\r\n") +
            expect + "\r\n");
        const Response r = ReceiveResponse(client);
        EXPECT_EQ(r.statusLine, "HTTP/1.1 403 Forbidden");
        EXPECT_EQ(r.body, "refused");
    }
    EXPECT_TRUE(handler_.Seen().empty()) << "the handler saw a refused request";
}

// A phone's first segment lost on the air comes a retransmission later: the connection waits.
TEST_F(Server, ARequestWhoseFirstByteComesLateIsAnswered) {
    ClientSocket late(Family::V4, port_);
    std::this_thread::sleep_for(2s);  // the late segment itself, not a wait for the server
    late.Send("GET /late HTTP/1.1\r\nHost: pc\r\n\r\n");
    EXPECT_EQ(ReceiveResponse(late).body, "ok");
}

// Silent connections give way to new ones, the longest silent first: at the server's limit to
// anyone, at a peer's limit to that peer.
TEST_F(Server, SilentConnectionsMakeRoomForNewOnes) {
    struct Case {
        const char* name;
        std::size_t maxConnections;
        std::size_t maxPerPeer;
        const char* silentPeer;
    };
    const Case cases[] = {
        {"server's limit", 4, 64, "127.0.0.2"},
        {"peer's limit", 512, 4, "127.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_->Deactivate();
        BeastServerOptions options;
        options.maxConnections = c.maxConnections;
        options.maxConnectionsPerPeer = c.maxPerPeer;
        options.ioThreads = 1;
        Start(options);

        // One after the other, so that the first is the longest silent: the kernel may hold a
        // silent connection back for a while before handing it over.
        std::vector<std::unique_ptr<ClientSocket>> silent;
        for (std::size_t i = 0; i < 4; ++i) {
            silent.push_back(std::make_unique<ClientSocket>(port_, c.silentPeer));
            ASSERT_FALSE(silent.back()->ConnectError());
            ASSERT_TRUE(testing::WaitUntilAccepted(port_, c.silentPeer, i + 1, kSocketTimeout));
        }

        EXPECT_EQ(Get(port_, "/new").body, "ok");
        bool closed = false;
        EXPECT_EQ(silent.front()->ReceiveAll(&closed), "");
        EXPECT_TRUE(closed);
        for (std::size_t i = 1; i < silent.size(); ++i) {
            silent[i]->Send("GET /kept HTTP/1.1\r\n\r\n");
            EXPECT_EQ(ReceiveResponse(*silent[i]).body, "ok") << "connection " << i;
        }
    }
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
    FailingStream() : std::istream(&buffer_) { exceptions(std::ios::badbit); }

private:
    class Buffer final : public std::streambuf {
    protected:
        pos_type seekoff(off_type offset, std::ios::seekdir dir, std::ios::openmode) override {
            position_ = dir == std::ios::end   ? 100
                        : dir == std::ios::beg ? offset
                                               : position_ + offset;
            return position_;
        }
        pos_type seekpos(pos_type position, std::ios::openmode) override {
            position_ = position;
            return position_;
        }
        int_type underflow() override { throw std::runtime_error("disk gone"); }

    private:
        off_type position_ = 0;
    };
    Buffer buffer_;
};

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
        EXPECT_EQ(r.statusLine, "") << "an answer whose body cannot be read is not sent";
        EXPECT_EQ(Get(port_, "/next").body, "fine");
    }
    EXPECT_NE(Reported().find("disk gone"), std::string::npos) << Reported();
}

// The completions that deferred answers handed out, for the test to call from its own threads.
class Completions {
public:
    using Completion = std::function<void(TIdHTTPResponseInfo)>;
    // What a handler sets as its response's Deferred.
    std::function<void(Completion)> Deferral() {
        return [this](Completion complete) {
            std::lock_guard lock(mutex_);
            waiting_.push_back(std::move(complete));
            changed_.notify_all();
        };
    }
    // The oldest completion once there is one (bounded); an empty one on time-out.
    Completion Take() {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, kSocketTimeout, [this] { return !waiting_.empty(); })) {
            return {};
        }
        Completion c = std::move(waiting_.front());
        waiting_.pop_front();
        return c;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Completion> waiting_;
};

TIdHTTPResponseInfo LateAnswer() {
    TIdHTTPResponseInfo answer;
    answer.ResponseNo = 202;
    answer.SetContentType("text/plain; charset=utf-8");
    answer.ContentText = "late";
    return answer;
}

// A "/later" answer comes from another thread once the test completes it; inline on the I/O
// thread, after a handler on a worker, and for HEAD. Meanwhile the I/O thread serves others,
// and the wait outlasts the request and read time-outs without the connection being dropped.
TEST_F(Server, DeferredAnswerIsSentWhenAnotherThreadCompletesIt) {
    server_->Deactivate();
    BeastServerOptions options;
    options.idleTimeout = 200ms;
    options.requestTimeout = 200ms;
    options.readTimeout = 200ms;
    Start(options);
    Completions completions;
    handler_.SetAnswer([&](const TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response) {
        if (request.Document.ends_with("/later")) {
            response.Deferred = completions.Deferral();
        } else {
            response.ContentText = "ok";
        }
    });
    std::atomic<bool> done{false};
    std::thread ui([&] {
        while (!done.load()) {
            handler_.ui.Pump();
            std::this_thread::sleep_for(1ms);
        }
    });
    struct Case {
        const char* method;
        const char* path;
        const char* body;
    };
    for (const Case& c : {Case{"GET", "/later", "late"}, Case{"GET", "/ui/later", "late"},
                          Case{"HEAD", "/later", ""}}) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        Response r;
        std::thread client([&] {
            r = Exchange(port_,
                         std::string(c.method) + " " + c.path + " HTTP/1.1\r\nHost: pc\r\n\r\n");
        });
        Completions::Completion complete = completions.Take();
        ASSERT_TRUE(complete) << "the server never asked for the deferred answer";
        EXPECT_EQ(Get(port_, "/fast").body, "ok");
        // A client that sends nothing is dropped after the time-out: by then the waiting
        // connection, older than it, would have been dropped too if the time-out applied.
        ClientSocket silent(Family::V4, port_);
        silent.Send("GET /never HTTP/1.1\r\n");
        bool closed = false;
        EXPECT_EQ(silent.ReceiveAll(&closed), "");
        EXPECT_TRUE(closed);
        std::thread([complete] { complete(LateAnswer()); }).join();
        client.join();
        EXPECT_TRUE(r.complete);
        EXPECT_EQ(r.statusLine, "HTTP/1.1 202 Accepted");
        EXPECT_EQ(r.Header("content-length"), "4");
        EXPECT_EQ(r.body, c.body);
    }
    done = true;
    ui.join();
}

// A deferral that goes wrong still answers: a completion dropped uncalled, an exception.
TEST_F(Server, FailedDeferralStillAnswers) {
    struct Case {
        const char* name;
        std::function<void(Completions::Completion)> deferral;
        int status;
    };
    const Case cases[] = {
        {"dropped", [](Completions::Completion) {}, 500},
        {"unavailable",
         [](Completions::Completion) { throw ServiceUnavailable("the input thread is stuck"); },
         503},
        {"thrown", [](Completions::Completion) { throw std::runtime_error("no"); }, 500},
        {"completed at once, twice",
         [](Completions::Completion complete) {
             complete(LateAnswer());
             complete(TIdHTTPResponseInfo{});
         },
         202},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        handler_.SetAnswer([&](const TIdHTTPRequestInfo&, TIdHTTPResponseInfo& response) {
            response.Deferred = c.deferral;
        });
        const Response r = Get(port_, "/deferred");
        EXPECT_TRUE(r.complete);
        EXPECT_EQ(r.Status(), c.status);
        EXPECT_EQ(r.body, c.status == 202 ? "late" : ErrorPage(c.status));
    }
}

// A stop waits for the deferred answer (the handler bounds that wait) and then sends nothing.
TEST_F(Server, StopWaitsForADeferredAnswerAndSendsNothing) {
    Completions completions;
    handler_.SetAnswer([&](const TIdHTTPRequestInfo&, TIdHTTPResponseInfo& response) {
        response.Deferred = completions.Deferral();
    });
    Response r;
    std::thread client([&] { r = Get(port_, "/later"); });
    Completions::Completion complete = completions.Take();
    ASSERT_TRUE(complete);
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        server_->Deactivate();
        stopped = true;
    });
    // Stopping has begun once nothing listens.
    bool refused = false;
    for (int i = 0; i < 1000 && !refused; ++i) {
        refused = ClientSocket(Family::V4, port_).ConnectError() == asio::error::connection_refused;
        if (!refused) {
            std::this_thread::sleep_for(10ms);
        }
    }
    EXPECT_TRUE(refused) << "the server never stopped listening";
    EXPECT_FALSE(stopped.load()) << "the stop did not wait for the deferred answer";
    std::thread([complete] { complete(LateAnswer()); }).join();
    stopper.join();
    client.join();
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.statusLine, "");
}

}  // namespace
}  // namespace velquor
