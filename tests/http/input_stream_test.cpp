// The input stream against the real server, dispatcher and input queue over loopback, with a
// small Beast WebSocket client.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/input_api.h"
#include "http/dispatcher.h"
#include "http/server/http_server.h"
#include "service/input_queue.h"
#include "support/fakes.h"
#include "support/recording_input.h"

namespace velquor {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// Drives a running server over loopback with text frames made of a number, an operation and its
// query, then checks both the answers and the input events a fake recorded. The Stream fixture
// chains the fakes, input queue, InputApi and dispatcher, and Start puts an HttpServer on top.
// StreamClient turns each asynchronous WebSocket step into a blocking call through Bounded, so
// tests read as plain sends and receives and a silent server costs kBound instead of a hang. A
// paired stream must send its key before its first operation. Effects that no answer announces are
// polled for with Injected.
constexpr auto kBound = 10s;
constexpr const char* kKey = "s3cr3t-key";

class SwitchablePairing final : public IPairing {
public:
    // Atomic because a test changes it while the server, which runs on other threads, may be
    // reading it.
    std::atomic<bool> required{true};
    bool Required() const override { return required.load(); }
    // Compares with kKey whatever `required` says, so skipping the key check is up to the caller.
    bool Matches(std::string_view key) const override { return key == kKey; }
};

// Runs one asynchronous step of the client to its end, or gives up after kBound.
class Bounded {
public:
    explicit Bounded(asio::io_context& context) : context_(context) {}
    template <class Start>
    error_code Run(Start start, std::function<void()> cancel) {
        // Stays empty until the handler has run. The handler holds a reference to it, so Run must
        // not return while the operation is pending.
        std::optional<error_code> result;
        // The trailing pack lets one handler serve handshakes and closes, which pass only an
        // error, and reads and writes, which also pass a byte count.
        start([&result](const error_code& ec, auto&&...) { result = ec; });
        // A context that ran out of work in the previous step is stopped; without the restart,
        // run_one_until would return 0 at once.
        context_.restart();
        const auto until = std::chrono::steady_clock::now() + kBound;
        // One step may take several handlers, hence the loop. Zero means that the time is up or no
        // work is left.
        while (!result && context_.run_one_until(until) != 0) {
        }
        if (!result) {
            // Cancelling makes the pending operation complete with an error, and the run after it
            // drains that handler while `result` and the caller's buffers still exist. The caller
            // gets timed_out, not the cancellation's own error.
            cancel();
            context_.restart();
            context_.run();
            return asio::error::timed_out;
        }
        return *result;
    }

private:
    asio::io_context& context_;
};

class StreamClient {
public:
    // `origin` empty: no Origin header. `from`: the local address to connect from.
    StreamClient(std::uint16_t port, std::string origin = {}, std::string host = {},
                 const char* from = "127.0.0.1")
        : ws_(context_) {
        auto& socket = ws_.next_layer();
        socket.open(tcp::v4());
        // Port 0 lets the system choose the local port. The explicit address is what makes the
        // server see a different peer.
        socket.bind(tcp::endpoint(asio::ip::make_address_v4(from), 0));
        // Only a failed connect or handshake is kept for Open to report; open and bind throw.
        socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), handshakeError_);
        if (handshakeError_) {
            return;
        }
        // Captures `origin` by value because the stream keeps the decorator beyond this scope.
        ws_.set_option(websocket::stream_base::decorator([origin](websocket::request_type& req) {
            if (!origin.empty()) {
                req.set(boost::beast::http::field::origin, origin);
            }
        }));
        ws_.read_message_max(1 << 20);
        if (host.empty()) {
            host = "127.0.0.1:" + std::to_string(port);
        }
        // Beast fills response_ even when the server declines the upgrade, which is how
        // HandshakeStatus can report a 429.
        handshakeError_ = Step(
            [&](auto handler) { ws_.async_handshake(response_, host, "/stream.api", handler); });
    }

    bool Open() const { return !handshakeError_; }
    unsigned HandshakeStatus() const { return response_.result_int(); }

    // ASSERT_FALSE needs a void function, and on failure it leaves only Send, not the test that
    // called it.
    void Send(const std::string& text) {
        const error_code ec =
            Step([&](auto handler) { ws_.async_write(asio::buffer(text), handler); });
        ASSERT_FALSE(ec) << "sending \"" << text.substr(0, 40) << "\": " << ec.message();
    }

    // The next message, or nullopt once the stream has ended (CloseCode says how).
    std::optional<std::string> Receive() {
        boost::beast::flat_buffer buffer;
        // A read that times out also ends in nullopt, because Step has closed the socket by then.
        const error_code ec = Step([&](auto handler) { ws_.async_read(buffer, handler); });
        if (ec) {
            ended_ = ec;
            return std::nullopt;
        }
        return boost::beast::buffers_to_string(buffer.data());
    }

    // Reads until the stream ends; the close code the server gave, or 0 without one.
    int CloseCode() {
        // Unread answers are discarded on the way to the end. Reading is also what lets Beast
        // process the server's close frame and fill in the reason.
        while (Receive()) {
        }
        // A close frame that came before the socket ended counts, however the socket ended.
        return ws_.reason().code;
    }

    void Close() {
        Step([&](auto handler) { ws_.async_close(websocket::close_code::normal, handler); });
    }
    // Gone without a word: a reset instead of a close.
    void Reset() {
        auto& socket = ws_.next_layer();
        // Lingering with a timeout of zero makes close drop the connection with a reset, so the
        // server gets neither a close frame nor an orderly end.
        socket.set_option(asio::socket_base::linger(true, 0));
        error_code ignored;
        socket.close(ignored);
    }

private:
    // Blocks until `start`'s handler has run, so callers may pass buffers and strings from their
    // own stack. On a timeout it closes the TCP socket, after which this client is of no further
    // use.
    template <class Start>
    error_code Step(Start start) {
        return Bounded(context_).Run(start, [this] {
            error_code ignored;
            ws_.next_layer().close(ignored);
        });
    }

    // Declared before ws_, which is built on it and must be destroyed first.
    asio::io_context context_;
    websocket::stream<tcp::socket> ws_;
    websocket::response_type response_;
    error_code handshakeError_;
    error_code ended_;
};

// A raw HTTP exchange: the status line and everything after it until the server closes.
std::string RawExchange(std::uint16_t port, const std::string& request) {
    asio::io_context context;
    tcp::socket socket(context);
    socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    asio::write(socket, asio::buffer(request));
    std::string out;
    std::array<char, 4096> buffer;
    // Each read starts the next by calling `next` through a reference, so it has to outlive
    // run_for below.
    std::function<void()> next = [&] {
        socket.async_read_some(asio::buffer(buffer), [&](const error_code& ec, std::size_t n) {
            // Appended before the error is looked at, so bytes delivered so far are kept. An
            // error, including end of file, starts no new read.
            out.append(buffer.data(), n);
            if (!ec) {
                next();
            }
        });
    };
    next();
    // Returns early once no read is pending. If the server keeps the connection open, it takes the
    // full bound and returns what has come by then.
    context.run_for(kBound);
    return out;
}

// `extra` is either empty or whole header lines, each with its own CRLF, because the CRLF added
// after it ends the header block.
std::string Handshake(std::uint16_t port, const std::string& target, const std::string& extra) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
           extra + "\r\n";
}

class Stream : public ::testing::Test {
protected:
    void SetUp() override { Start({}); }
    void TearDown() override { server_->Deactivate(); }

    // Replaces the running server but keeps the queue, dispatcher and fakes, so recorded events
    // and log lines carry over. Any reportError in `options` is overwritten.
    void Start(HttpServerOptions options) {
        if (server_) {
            server_->Deactivate();
        }
        options.reportError = [](const std::string&) {};
        server_ = std::make_unique<HttpServer>(dispatcher_, options);
        // Port 0 takes a free port, so port_ changes with each Start and clients must be created
        // afterwards.
        server_->Activate(0);
        port_ = server_->BoundPort();
    }

    // A paired stream, its key sent.
    std::unique_ptr<StreamClient> Paired() {
        auto client = std::make_unique<StreamClient>(port_);
        EXPECT_TRUE(client->Open());
        // An accepted key gets no answer, so the first Receive on this client belongs to its first
        // operation.
        client->Send(std::string("key ") + kKey);
        return client;
    }

    // The events so far without the hand-overs.
    std::vector<std::string> Events() const {
        std::vector<std::string> events = input_.Events();
        std::erase(events, "flush");
        return events;
    }

    // Waits (bounded) until `event` has been injected.
    bool Injected(const std::string& event) const {
        // Polls because a release after a stream's end comes with no answer to wait for.
        const auto until = std::chrono::steady_clock::now() + kBound;
        while (std::chrono::steady_clock::now() < until) {
            const auto events = Events();
            if (std::find(events.begin(), events.end(), event) != events.end()) {
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // The order matters: each object below holds on to ones above it, and server_ comes last so
    // that it is destroyed before what it serves from.
    testing::RecordingInput input_;
    InputQueue queue_{input_};
    testing::RecordingQrWindow qr_;
    testing::RecordingLog log_;
    SwitchablePairing pairing_;
    InputApi api_{queue_, qr_, &pairing_};
    RequestDispatcher dispatcher_{std::filesystem::temp_directory_path(), api_, qr_, log_, "mypc"};
    std::unique_ptr<HttpServer> server_;
    std::uint16_t port_ = 0;
};

TEST_F(Stream, EachOperationIsAnsweredAsItsRequestWouldBe) {
    input_.cursor = {100, 200};
    // The euro sign is %E2%82%AC in UTF-8. Frame 13 has two of them around "b", hence "skipped=2"
    // and only "ab" typed.
    input_.untypable = std::u32string(1, U'€');
    struct Case {
        const char* frame;
        const char* answer;
        std::vector<std::string> events;
    };
    // The cases share one stream and one cursor, so their order counts: frame 2 sets the cursor to
    // 10,20 and frame 14 reads that back. Frames without a leading number, or with nothing after
    // it, are answered under number 0.
    const Case cases[] = {
        {"1 move.api?x=3&y=-2", "1 200", {"move 3 -2"}},
        {"2 move.api?x=10&y=20&abs=1", "2 200", {"set 10 20"}},
        {"3 click.api?btn=right", "3 200", {"right down", "right up"}},
        {"4 doubleclick.api", "4 200", {"left down", "left up", "left down", "left up"}},
        {"5 down.api", "5 200", {"left down"}},
        {"6 up.api", "6 200", {"left up"}},
        {"7 wheel.api?delta=240", "7 200", {"wheel 240"}},
        {"8 hwheel.api?delta=-120", "8 200", {"hwheel -120"}},
        {"9 backfw.api?dir=fw", "9 200", {"forward down", "forward up"}},
        {"10 middle.api?do=click", "10 200", {"middle down", "middle up"}},
        {"11 text.api?s=h%C3%A9", "11 200", {"type hé"}},
        {"12 text.api?s=\xE6\x97\xA5\xE6\x9C\xAC", "12 200", {"type 日本"}},
        {"13 text.api?s=a%E2%82%ACb%E2%82%AC", "13 200 skipped=2", {"type ab"}},
        {"14 pos.api", R"(14 200 {"x":10,"y":20,"width":1920,"height":1080})", {}},
        {"15 key.api?k=NoSuchKey", "15 400", {}},
        {"16 nothing.api", "16 400", {}},
        {"17 ../move.api?x=1", "17 400", {}},
        {"18 qr.api?v=0", "18 200", {}},
        {"no-number move.api?x=1", "0 400", {}},
        {"19", "0 400", {}},
    };
    const auto client = Paired();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        const auto before = Events().size();
        client->Send(c.frame);
        EXPECT_EQ(client->Receive().value_or("(ended)"), c.answer);
        // Read right after the answer without waiting, so this holds the server to injecting an
        // operation before it answers it.
        const auto events = Events();
        EXPECT_EQ(
            std::vector<std::string>(events.begin() + static_cast<long>(before), events.end()),
            c.events);
    }
    // Frame 18 is the only one that reaches the QR window, and v=0 hides it.
    ASSERT_EQ(qr_.applied.size(), 1u);
    EXPECT_FALSE(qr_.applied.front().Visible);
}

TEST_F(Stream, TheKeyComesFirstAndIsNeverLogged) {
    struct Case {
        const char* name;
        bool required;
        std::vector<std::string> frames;
        std::vector<std::string> answers;
        int closeCode;  // 0: still open
    };
    // A key frame is never answered itself: the right key gives three frames but two answers. A
    // wrong or absent key gives one 403 under number 0 and close code 1008, policy violation. With
    // pairing off, key.api is refused while move.api works, and the stream stays open.
    const Case cases[] = {
        {"right key",
         true,
         {"key s3cr3t-key", "1 move.api?x=1", "2 key.api?k=Enter"},
         {"1 200", "2 200"},
         0},
        {"wrong key", true, {"key guess", "1 move.api?x=1"}, {"0 403 pairing-key"}, 1008},
        {"no key", true, {"1 move.api?x=1"}, {"0 403 pairing-key"}, 1008},
        {"pairing off",
         false,
         {"1 key.api?k=Enter", "2 move.api?x=1"},
         {"1 403 pairing-off", "2 200"},
         0},
        {"pairing off, a key anyway", false, {"key whatever", "1 move.api?x=1"}, {"1 200"}, 0},
    };
    log_.open = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the client connects, so the whole stream runs under this case's setting.
        pairing_.required = c.required;
        StreamClient client(port_);
        ASSERT_TRUE(client.Open());
        for (const auto& frame : c.frames) {
            client.Send(frame);
        }
        for (const auto& answer : c.answers) {
            EXPECT_EQ(client.Receive().value_or("(ended)"), answer);
        }
        if (c.closeCode != 0) {
            EXPECT_EQ(client.CloseCode(), c.closeCode);
        } else {
            client.Close();
        }
    }
    for (const auto& line : log_.Lines()) {
        EXPECT_EQ(line.find(kKey), std::string::npos) << line;
    }
}

TEST_F(Stream, HandshakesOutsideTheGuardsAreRefusedBeforeTheUpgrade) {
    const std::string self = "http://127.0.0.1:" + std::to_string(port_);
    struct Case {
        const char* name;
        std::string request;
        const char* status;
    };
    // Sent as raw HTTP so that the error page's body can be checked as well as the status.
    const Case cases[] = {
        {"another site's page", Handshake(port_, "/stream.api", "Origin: http://evil.example\r\n"),
         "HTTP/1.1 403"},
        {"a name this PC is not",
         "GET /stream.api HTTP/1.1\r\nHost: evil.example\r\n"
         "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
         "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n",
         "HTTP/1.1 403"},
        {"a plain GET", "GET /stream.api HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 400"},
        {"another path", Handshake(port_, "/move.api", ""), "HTTP/1.1 400"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string answer = RawExchange(port_, c.request);
        EXPECT_TRUE(answer.starts_with(c.status)) << answer.substr(0, 60);
        EXPECT_NE(answer.find("<body>"), std::string::npos) << "no error page";
    }
    // The same client with the server's own origin gets in, which shows that the refusal after it
    // is due to the origin.
    EXPECT_TRUE(StreamClient(port_, self).Open());
    EXPECT_FALSE(StreamClient(port_, "http://evil.example").Open());
    // Uses the unfiltered list, so even a hand-over without input would fail here.
    EXPECT_EQ(input_.Events().size(), 0u);
}

TEST_F(Stream, AFifthStreamFromOnePeerIsRefusedUntilOneEnds) {
    std::vector<std::unique_ptr<StreamClient>> streams;
    // The vector keeps all four streams open while the fifth tries.
    for (int i = 0; i < 4; ++i) {
        streams.push_back(Paired());
    }
    StreamClient fifth(port_);
    EXPECT_FALSE(fifth.Open());
    EXPECT_EQ(fifth.HandshakeStatus(), 429u);
    // Connects from another loopback address, which shows that the limit counts per peer address
    // and not in total.
    EXPECT_TRUE(StreamClient(port_, {}, {}, "127.0.0.2").Open()) << "another peer kept out";

    streams.back()->Close();
    streams.pop_back();
    // The slot is free once the server has seen the close.
    const auto until = std::chrono::steady_clock::now() + kBound;
    bool reopened = false;
    // An attempt may come before the server has freed the slot, so a refusal is retried until
    // kBound.
    while (!reopened && std::chrono::steady_clock::now() < until) {
        reopened = StreamClient(port_).Open();
    }
    EXPECT_TRUE(reopened);
}

TEST_F(Stream, AMessageOverEightKibEndsTheStreamWith1009) {
    const auto client = Paired();
    const std::string prefix = "1 text.api?s=";
    // The prefix has 13 characters, so 8179 letters make exactly 8192 bytes. The 400 comes from
    // the operation, and the stream goes on; one letter more ends it with 1009, message too big.
    client->Send(prefix + std::string(8192 - prefix.size(), 'a'));
    EXPECT_EQ(client->Receive().value_or("(ended)"), "1 400") << "8 KiB exactly is read";
    client->Send(prefix + std::string(8193 - prefix.size(), 'a'));
    EXPECT_EQ(client->CloseCode(), 1009);
}

TEST_F(Stream, OperationsRunInTheOrderSentWithoutWaitingForAnswers) {
    const auto client = Paired();
    // Nothing is read in this loop, so the frames pile up on the server's side of the connection.
    for (int i = 1; i <= 40; ++i) {
        client->Send(std::to_string(i) + " move.api?x=1&y=2");
    }
    client->Send("41 click.api");
    std::vector<std::string> answers;
    for (int i = 0; i < 41; ++i) {
        answers.push_back(client->Receive().value_or("(ended)"));
    }
    EXPECT_EQ(answers.back(), "41 200");
    const auto events = Events();
    // Forty moves plus the click's down and up make 42, so no moves were merged or dropped.
    ASSERT_EQ(events.size(), 42u);
    EXPECT_EQ(std::count(events.begin(), events.begin() + 40, "move 1 2"), 40);
    EXPECT_EQ(events[40], "left down");
    // Forty relative moves of 1,2 add up to 40,80.
    EXPECT_EQ(input_.cursor.x, 40);
    EXPECT_EQ(input_.cursor.y, 80);
}

TEST_F(Stream, HeldButtonsAreReleasedWhenThePhoneGoesAway) {
    HttpServerOptions options;
    // Short limits let the Silent case end long before kBound. The server from SetUp has to be
    // replaced for them to apply.
    options.streamPingInterval = 50ms;
    options.streamSilenceLimit = 300ms;
    Start(options);
    log_.open = true;
    enum class Gone { Close, Reset, Silent, ServerStops };
    for (const Gone gone : {Gone::Close, Gone::Reset, Gone::Silent, Gone::ServerStops}) {
        SCOPED_TRACE(static_cast<int>(gone));
        const auto before = Events().size();
        auto client = Paired();
        // Right and middle stay held, while left is pressed and let go, so exactly one "left up"
        // may appear in this round.
        client->Send("1 down.api?btn=right");
        client->Send("2 middle.api?do=down");
        client->Send("3 down.api");
        client->Send("4 up.api");
        // Reading all four answers makes sure that the buttons are down before the client goes.
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(client->Receive().has_value());
        }
        switch (gone) {
            case Gone::Close:
                client->Close();
                break;
            case Gone::Reset:
                client->Reset();
                break;
            case Gone::Silent:
                // The client reads nothing more, so no ping of the server's is answered.
                break;
            case Gone::ServerStops:
                // Stopping the server closes its streams with 1001, going away.
                server_->Deactivate();
                EXPECT_EQ(client->CloseCode(), 1001);
                break;
        }
        EXPECT_TRUE(Injected("right up"));
        EXPECT_TRUE(Injected("middle up"));
        const auto events = Events();
        EXPECT_EQ(std::count(events.begin() + static_cast<long>(before), events.end(), "left up"),
                  1)
            << "a button let go of is not let go of again";
        // Destroyed only after the checks. In the Silent case the socket is still open until here,
        // so the release comes from the silence limit and not from a lost connection.
        client.reset();
        if (gone == Gone::ServerStops) {
            // The next Deactivate, here inside Start, falls on a server that has already stopped,
            // so it must tolerate a second call.
            Start(options);
        }
    }
    const auto lines = log_.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Stream(open) 127.0.0.1"), 4);
    // The key frame does not count as an operation, so five frames sent are logged as four. Each
    // way of going away has to log its close.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line == "Stream(close) 127.0.0.1 after 4 operations";
                            }),
              4);
}

}  // namespace
}  // namespace velquor
