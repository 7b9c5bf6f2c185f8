#include "http/server/connection.h"

#include <array>
#include <atomic>
#include <boost/asio/ip/address_v6.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <cstring>
#include <exception>
#include <iterator>

#include "common/text.h"
#include "http/decode.h"
#include "http/error_page.h"
#include "http/server/io_shard.h"
#include "http/server/response_head.h"
#include "http/server/stream_connection.h"

namespace velquor {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

constexpr std::size_t kChunkSize = 64 * 1024;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

TIdHTTPResponseInfo ErrorResponse(int status) {
    TIdHTTPResponseInfo response;
    response.ResponseNo = status;
    response.SetContentType("text/html");
    response.ContentText = ErrorPage(status);
    return response;
}

// The handler's exceptions become the error page; what went wrong is for the log, not for the
// network (a message may hold the install folder's path).
void RunHandler(const ServerShared& shared, const TIdHTTPRequestInfo& request,
                TIdHTTPResponseInfo& response) {
    try {
        shared.handler.IdHTTPServer1CommandGet(request, response);
    } catch (const ServiceUnavailable& e) {
        shared.Report(std::string("request handler unavailable: ") + e.what());
        response = ErrorResponse(503);
    } catch (const std::exception& e) {
        shared.Report(std::string("request handler failed: ") + e.what());
        response = ErrorResponse(500);
    } catch (...) {
        shared.Report("request handler failed: unknown exception");
        response = ErrorResponse(500);
    }
}

std::string AddressText(const PeerAddress& address) {
    const asio::ip::address_v6 v6(address);
    if (v6.is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_string();
    }
    return v6.to_string();
}

// The handshake as Beast's WebSocket stream wants to read it.
boost::beast::http::request<boost::beast::http::empty_body> HandshakeOf(const RawRequest& raw) {
    namespace http = boost::beast::http;
    http::request<http::empty_body> request;
    request.method_string(raw.method);
    request.target(raw.target);
    request.version(static_cast<unsigned>(raw.version));
    const auto setIfAny = [&request](http::field name, const std::string& value) {
        if (!value.empty()) {
            request.set(name, value);
        }
    };
    setIfAny(http::field::host, raw.host);
    setIfAny(http::field::upgrade, raw.upgrade);
    setIfAny(http::field::connection, raw.connection);
    setIfAny(http::field::sec_websocket_key, raw.webSocketKey);
    setIfAny(http::field::sec_websocket_version, raw.webSocketVersion);
    return request;
}

asio::ip::tcp LocalProtocol(const asio::ip::tcp::socket& socket) {
    error_code ec;
    return socket.local_endpoint(ec).protocol();
}

// The byte length of a body stream from its current position; nullopt when it cannot seek.
std::optional<std::uint64_t> RemainingLength(std::istream& stream) {
    const auto start = stream.tellg();
    if (start < 0 || !stream.seekg(0, std::ios::end)) {
        stream.clear();
        return std::nullopt;
    }
    const auto end = stream.tellg();
    stream.seekg(start);
    if (end < start || !stream) {
        stream.clear();
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(end - start);
}

}  // namespace

Connection::Connection(IoShard& shard, NativeSocket socket, asio::ip::tcp protocol,
                       const PeerAddress& peer)
    : shard_(shard),
      socket_(socket),
      protocol_(protocol),
      peer_(PeerKeyOf(peer)),
      remoteIp_(AddressText(peer)),
      accepted_(std::chrono::steady_clock::now()),
      deadline_(accepted_ + shard.Shared().idleTimeout) {}

Connection::Connection(IoShard& shard, asio::ip::tcp::socket socket, const PeerAddress& peer)
    : shard_(shard),
      socket_(static_cast<NativeSocket>(socket.native_handle())),
      protocol_(LocalProtocol(socket)),
      watched_(std::move(socket)),
      peer_(PeerKeyOf(peer)),
      remoteIp_(AddressText(peer)),
      accepted_(std::chrono::steady_clock::now()),
      deadline_(accepted_ + shard.Shared().idleTimeout) {}

Connection::~Connection() {
    CloseSocketNow();
}

void Connection::Touch() {
    deadline_ = std::chrono::steady_clock::now() + shard_.Shared().readTimeout;
}

void Connection::Start() {
    Guarded([this] { Read(); });
    ReleaseIfDone();
}

template <class StepFn>
void Connection::Guarded(StepFn step) {
    try {
        step();
    } catch (const std::exception& e) {
        shard_.Shared().Report(std::string("HTTP connection dropped: ") + e.what());
        Finish();
    } catch (...) {
        shard_.Shared().Report("HTTP connection dropped: unknown exception");
        Finish();
    }
}

void Connection::ReleaseIfDone() {
    if (step_ == Step::Done) {
        shard_.Release(this);
    }
}

void Connection::CloseSocketNow() {
    if (watched_) {
        error_code ignored;
        watched_->close(ignored);  // also ends a pending wait with operation_aborted
        watched_.reset();
    } else if (socket_ != kNoSocket) {
        CloseSocket(socket_);
    }
    socket_ = kNoSocket;
}

void Connection::Close() {
    if (step_ == Step::Done || closed_) {
        return;
    }
    closed_ = true;
    if (inputStream_) {
        // The stream says goodbye and ends itself; it releases this connection then.
        inputStream_->Stop();
        return;
    }
    // A pending wait ends with operation_aborted, which releases the connection; a handler on
    // a worker finds `closed_` when it comes back.
    CloseSocketNow();
}

template <class Then>
void Connection::WaitFor(asio::socket_base::wait_type what, Then then) {
    if (!watched_) {
        watched_.emplace(shard_.Context());
        error_code ec;
        watched_->assign(protocol_,
                         static_cast<asio::ip::tcp::socket::native_handle_type>(
                             static_cast<std::uintptr_t>(socket_)),
                         ec);
        if (ec) {
            watched_.reset();
            Finish();
            return;
        }
    }
    watched_->async_wait(what, [this, then](const error_code& ec) {
        if (ec || closed_) {
            Finish();
        } else {
            Guarded([this, then] { (this->*then)(); });
        }
        ReleaseIfDone();
    });
}

void Connection::Read() {
    for (;;) {
        const IoResult r = ReceiveSome(socket_, reader_.Space());
        if (r.status == IoStatus::WouldBlock) {
            WaitFor(asio::socket_base::wait_read, &Connection::Read);
            return;
        }
        if (r.status == IoStatus::Failed || r.bytes == 0) {
            // The client went away (or shut its side) before the request was complete.
            Finish();
            return;
        }
        if (!gotBytes_) {
            // One deadline for the whole request, head and body: a client cannot hold the slot
            // by trickling.
            gotBytes_ = true;
            deadline_ = std::chrono::steady_clock::now() + shard_.Shared().requestTimeout;
        }
        switch (reader_.Commit(r.bytes)) {
            case RequestReader::Result::Complete:
                Dispatch();
                return;
            case RequestReader::Result::Bad:
                Reject();
                return;
            case RequestReader::Result::NeedMore:
                if (reader_.HeadDone() && !screened_ && ScreenHead()) {
                    return;
                }
                if (reader_.AwaitsContinue() && !continueDue_) {
                    continueDue_ = true;
                    SendContinue();
                    return;
                }
                break;
        }
    }
}

void Connection::SendContinue() {
    while (continueSent_ < kContinue.size()) {
        const std::string_view rest = kContinue.substr(continueSent_);
        const IoResult r = SendSome(socket_, std::span(&rest, 1), false);
        if (r.status == IoStatus::WouldBlock) {
            WaitFor(asio::socket_base::wait_write, &Connection::SendContinue);
            return;
        }
        if (r.status == IoStatus::Failed) {
            Finish();
            return;
        }
        continueSent_ += r.bytes;
    }
    Read();
}

bool Connection::ScreenHead() {
    screened_ = true;
    const RawRequest& raw = reader_.Request();
    if (!IsHandledMethod(raw.method)) {
        return false;
    }
    TIdHTTPRequestInfo head = MakeRequestRecord(raw);
    head.RemoteIP = remoteIp_;
    TIdHTTPResponseInfo response;
    bool refused = false;
    try {
        refused = shard_.Shared().handler.RefusesHead(head, response);
    } catch (...) {
        refused = false;  // the whole request will tell
    }
    if (!refused) {
        return false;
    }
    step_ = Step::Handling;
    Respond(std::move(response), EqualsIgnoreAsciiCase(raw.method, "HEAD"));
    return true;
}

void Connection::Dispatch() {
    step_ = Step::Handling;
    const RawRequest& raw = reader_.Request();
    if (!IsHandledMethod(raw.method)) {
        // Other methods are answered here and never reach the handler (nor its log).
        Respond(TIdHTTPResponseInfo{}, false);
        return;
    }
    const bool headOnly = EqualsIgnoreAsciiCase(raw.method, "HEAD");
    TIdHTTPRequestInfo request = MakeRequestRecord(raw);
    request.RemoteIP = remoteIp_;
    if (!raw.upgrade.empty()) {
        auto handshake = HandshakeOf(raw);
        if (boost::beast::websocket::is_upgrade(handshake)) {
            OpenStream(std::move(request), std::move(handshake));
            return;
        }
    }
    IRequestHandler& handler = shard_.Shared().handler;
    bool mayWait = false;
    try {
        mayWait = handler.MayWait(request);
    } catch (...) {
        mayWait = true;  // unknown: keep it off the I/O thread
    }
    if (!mayWait) {
        TIdHTTPResponseInfo response;
        RunHandler(shard_.Shared(), request, response);
        Answer(std::move(response), headOnly);
        return;
    }
    // The handler will wait for the UI thread: the connection must not hold up the others,
    // nor be timed out while the UI thread is busy.
    deadline_ = std::chrono::steady_clock::time_point::max();
    try {
        shard_.Shared().workers.Post([this, headOnly, request = std::move(request)] {
            auto response = std::make_unique<TIdHTTPResponseInfo>();
            RunHandler(shard_.Shared(), request, *response);
            asio::post(shard_.Context(), [this, headOnly, response = std::move(response)] {
                OnHandled(std::move(*response), headOnly);
            });
        });
    } catch (const std::exception& e) {
        // No thread to wait on: the client is told to come back rather than left hanging.
        shard_.Shared().Report(std::string("no worker for a request: ") + e.what());
        Respond(ErrorResponse(503), headOnly);
    }
}

void Connection::OpenStream(TIdHTTPRequestInfo request,
                            boost::beast::http::request<boost::beast::http::empty_body> handshake) {
    ServerShared& shared = shard_.Shared();
    if (reader_.Leftover() > 0) {
        // A client speaks only once the handshake is answered: bytes already behind it are not
        // a WebSocket client's.
        Respond(ErrorResponse(400), false);
        return;
    }
    if (!shared.streamPeers.TryAdd(peer_)) {
        Respond(ErrorResponse(429), false);
        return;
    }
    auto stream = std::make_shared<StreamConnection>(
        shard_.Context(), shared.workers,
        StreamConnection::Timing{shared.streamPingInterval, shared.streamSilenceLimit});
    TIdHTTPResponseInfo refusal;
    std::unique_ptr<IStreamSession> session;
    try {
        session = shared.handler.OpenStream(request, stream->Output(), refusal);
    } catch (const std::exception& e) {
        shared.Report(std::string("input stream refused: ") + e.what());
        refusal = ErrorResponse(500);
    }
    if (!session) {
        shared.streamPeers.Remove(peer_);
        Respond(std::move(refusal), false);
        return;
    }
    step_ = Step::Streaming;
    deadline_ = std::chrono::steady_clock::time_point::max();
    inputStream_ = stream;
    stream->Start(TakeSocket(), std::move(handshake), std::move(session),
                  [this] { OnStreamEnded(); });
}

asio::ip::tcp::socket Connection::TakeSocket() {
    if (watched_) {
        asio::ip::tcp::socket socket = std::move(*watched_);
        watched_.reset();
        socket_ = kNoSocket;
        return socket;
    }
    asio::ip::tcp::socket socket(shard_.Context());
    error_code ec;
    socket.assign(protocol_,
                  static_cast<asio::ip::tcp::socket::native_handle_type>(
                      static_cast<std::uintptr_t>(socket_)),
                  ec);
    if (ec) {
        CloseSocket(socket_);
    }
    socket_ = kNoSocket;
    return socket;
}

void Connection::OnStreamEnded() {
    shard_.Shared().streamPeers.Remove(peer_);
    inputStream_.reset();
    Finish();
    ReleaseIfDone();
}

void Connection::OnHandled(TIdHTTPResponseInfo response, bool headOnly) {
    if (closed_) {
        Finish();
    } else {
        Guarded([&] { Answer(std::move(response), headOnly); });
    }
    ReleaseIfDone();
}

// The completion of a deferred answer: whichever thread calls it, the answer is sent from the
// shard's thread. Dropped without a call (a handler's fault), it still answers, so that the
// connection, and a server stop waiting for it, is never stuck.
class Connection::PendingAnswer {
public:
    PendingAnswer(Connection& connection, bool headOnly)
        : connection_(connection), headOnly_(headOnly) {}
    ~PendingAnswer() {
        if (!answered_.load()) {
            Complete(ErrorResponse(500));
        }
    }
    PendingAnswer(const PendingAnswer&) = delete;
    PendingAnswer& operator=(const PendingAnswer&) = delete;

    void Complete(TIdHTTPResponseInfo response) {
        if (answered_.exchange(true)) {
            return;
        }
        // Only the final answer counts: it cannot be deferred again.
        response.Deferred = nullptr;
        asio::post(connection_.shard_.Context(),
                   [&connection = connection_, headOnly = headOnly_,
                    answer = std::make_unique<TIdHTTPResponseInfo>(std::move(response))] {
                       connection.OnHandled(std::move(*answer), headOnly);
                   });
    }

private:
    Connection& connection_;
    const bool headOnly_;
    std::atomic<bool> answered_{false};
};

void Connection::Answer(TIdHTTPResponseInfo response, bool headOnly) {
    if (!response.Deferred) {
        Respond(std::move(response), headOnly);
        return;
    }
    // The connection waits, neither swept nor released, until the completion comes back: the
    // handler bounds that wait. A stop in between closes the socket and leaves `closed_` for
    // OnHandled to find.
    deadline_ = std::chrono::steady_clock::time_point::max();
    const auto deferred = std::move(response.Deferred);
    const auto pending = std::make_shared<PendingAnswer>(*this, headOnly);
    try {
        deferred([pending](TIdHTTPResponseInfo final) { pending->Complete(std::move(final)); });
    } catch (const ServiceUnavailable&) {
        pending->Complete(ErrorResponse(503));
    } catch (...) {
        pending->Complete(ErrorResponse(500));
    }
}

void Connection::Respond(TIdHTTPResponseInfo response, bool headOnly) {
    step_ = Step::Writing;
    Touch();
    std::uint64_t length = 0;
    if (!response.ContentText.empty()) {
        text_ = EncodedContentText(std::move(response.ContentText), response.CharSet());
        length = text_.size();
    } else if (response.ContentStream) {
        stream_ = std::move(response.ContentStream);
        if (const auto remaining = RemainingLength(*stream_)) {
            length = *remaining;
            streamLeft_ = length;
        } else {
            // A stream that cannot tell its size is read whole: Content-Length comes first.
            text_.assign(std::istreambuf_iterator<char>(*stream_), {});
            stream_.reset();
            length = text_.size();
        }
    }
    if (headOnly) {
        text_.clear();
        stream_.reset();
        streamLeft_ = 0;
    }
    head_.reserve(192);
    AppendResponseHead(head_, response.ResponseNo, response.ContentTypeHeader(), length,
                       shard_.Date(), response.CustomHeaders);
    Write();
}

void Connection::Reject() {
    step_ = Step::Writing;
    Touch();
    AppendResponseHead(head_, 400, {}, 0, shard_.Date());
    Write();
}

bool Connection::FillChunk() {
    if (!chunk_) {
        chunk_ = std::make_unique<char[]>(kChunkSize);
    }
    const auto want =
        static_cast<std::streamsize>(std::min<std::uint64_t>(streamLeft_, kChunkSize));
    stream_->read(chunk_.get(), want);
    const auto got = stream_->gcount();
    if (got <= 0) {
        return false;
    }
    chunkBegin_ = 0;
    chunkEnd_ = static_cast<std::size_t>(got);
    streamLeft_ -= chunkEnd_;
    return true;
}

void Connection::Write() {
    for (;;) {
        std::array<std::string_view, 2> pieces;
        std::size_t count = 0;
        if (headSent_ < head_.size()) {
            pieces[count++] = std::string_view(head_).substr(headSent_);
        }
        if (textSent_ < text_.size()) {
            pieces[count++] = std::string_view(text_).substr(textSent_);
        } else if (stream_) {
            if (chunkBegin_ == chunkEnd_ && streamLeft_ > 0 && !FillChunk()) {
                // The body ended before its announced length: the client must not take the
                // short body for the whole one.
                Finish();
                return;
            }
            if (chunkBegin_ < chunkEnd_) {
                pieces[count++] =
                    std::string_view(chunk_.get() + chunkBegin_, chunkEnd_ - chunkBegin_);
            }
        }
        if (count == 0) {
            // One deadline for the rest, not renewed: the answer is out. The peer may open
            // its next connection meanwhile: a busy client's answered connections would
            // otherwise count against it until this thread has seen each one's close.
            step_ = Step::Draining;
            shard_.ReleasePeer(*this);
            deadline_ = std::chrono::steady_clock::now() + shard_.Shared().readTimeout;
            drained_ = reader_.Leftover();
            // A client that sent its request alone and waits for the answer has nothing more
            // to send: with nothing unread, the close itself ends the connection gracefully,
            // without another round through the reactor. Only bytes beyond the request (or
            // the rest of a refused one) need the drain.
            if (reader_.Last() == RequestReader::Result::Complete && drained_ == 0) {
                std::array<char, 512> probe;
                const IoResult r = ReceiveSome(socket_, std::span<char>(probe));
                if (r.status != IoStatus::Done || r.bytes == 0) {
                    Finish();
                    return;
                }
                drained_ = r.bytes;
            }
            ShutdownSend(socket_);
            Drain();
            return;
        }
        const bool last = !stream_ || streamLeft_ == 0;
        const IoResult r = SendSome(socket_, std::span(pieces.data(), count), last);
        if (r.status == IoStatus::WouldBlock) {
            WaitFor(asio::socket_base::wait_write, &Connection::Write);
            return;
        }
        if (r.status == IoStatus::Failed) {
            Finish();
            return;
        }
        Touch();
        std::size_t sent = r.bytes;
        const std::size_t forHead = std::min(sent, head_.size() - headSent_);
        headSent_ += forHead;
        sent -= forHead;
        if (textSent_ < text_.size()) {
            textSent_ += sent;
        } else {
            chunkBegin_ += sent;
        }
    }
}

void Connection::Drain() {
    // What the client still sends (the rest of a refused request, bytes after the request) is
    // read and dropped until it closes: closing with unread bytes would reset the connection
    // and take the part of the answer it has not read yet with it.
    std::array<char, 16 * 1024> sink;
    for (;;) {
        if (drained_ > kDrainLimit) {
            Finish();
            return;
        }
        const IoResult r = ReceiveSome(socket_, std::span<char>(sink));
        if (r.status == IoStatus::WouldBlock) {
            WaitFor(asio::socket_base::wait_read, &Connection::Drain);
            return;
        }
        if (r.status == IoStatus::Failed || r.bytes == 0) {
            Finish();
            return;
        }
        drained_ += r.bytes;
    }
}

void Connection::Finish() {
    CloseSocketNow();
    step_ = Step::Done;
}

}  // namespace velquor
