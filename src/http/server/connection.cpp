#include "http/server/connection.h"

#include <array>
#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/beast/http/error.hpp>
#include <cstring>
#include <exception>
#include <iterator>

#include "common/text.h"
#include "http/decode.h"
#include "http/error_page.h"
#include "http/server/io_shard.h"
#include "http/server/response_head.h"

namespace velquor {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

constexpr std::size_t kChunkSize = 64 * 1024;

TIdHTTPResponseInfo ErrorResponse(int status) {
    TIdHTTPResponseInfo response;
    response.ResponseNo = status;
    response.SetContentType("text/html");
    response.ContentText = ErrorPage(status);
    return response;
}

// The handler's exceptions become the error page; what went wrong is for the log, not for the
// network (a message may hold the install folder's path).
void RunHandler(IRequestHandler& handler, const TIdHTTPRequestInfo& request,
                TIdHTTPResponseInfo& response) {
    try {
        handler.Handle(request, response);
    } catch (const ServiceUnavailable&) {
        response = ErrorResponse(503);
    } catch (...) {
        response = ErrorResponse(500);
    }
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

Connection::Connection(IoShard& shard, NativeSocket socket, asio::ip::tcp protocol)
    : shard_(shard), socket_(socket), protocol_(protocol) {
    SetUpParser();
}

Connection::Connection(IoShard& shard, asio::ip::tcp::socket socket)
    : shard_(shard),
      socket_(static_cast<NativeSocket>(socket.native_handle())),
      protocol_(LocalProtocol(socket)),
      watched_(std::move(socket)) {
    SetUpParser();
}

void Connection::SetUpParser() {
    parser_.emplace(raw_);
    parser_->header_limit(static_cast<std::uint32_t>(kHeadLimit));
    parser_->body_limit(kBodyLimit);
    parser_->eager(true);
    Touch();
}

Connection::~Connection() {
    CloseSocketNow();
}

void Connection::Touch() {
    deadline_ = std::chrono::steady_clock::now() + shard_.Shared().readTimeout;
}

void Connection::Start() {
    Read();
    ReleaseIfDone();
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
            (this->*then)();
        }
        ReleaseIfDone();
    });
}

void Connection::Read() {
    for (;;) {
        const IoResult r =
            ReceiveSome(socket_, std::span<char>(buffer_.data() + end_, buffer_.size() - end_));
        if (r.status == IoStatus::WouldBlock) {
            WaitFor(asio::socket_base::wait_read, &Connection::Read);
            return;
        }
        if (r.status == IoStatus::Failed || r.bytes == 0) {
            // The client went away (or shut its side) before the request was complete.
            Finish();
            return;
        }
        end_ += r.bytes;
        switch (Parse()) {
            case Parsed::Complete:
                Dispatch();
                return;
            case Parsed::Bad:
                Reject();
                return;
            case Parsed::NeedMore:
                if (end_ == buffer_.size()) {
                    Reject();  // the head does not fit within its limit
                    return;
                }
                break;
        }
    }
}

Connection::Parsed Connection::Parse() {
    for (;;) {
        error_code ec;
        const std::size_t used =
            parser_->put(asio::const_buffer(buffer_.data() + begin_, end_ - begin_), ec);
        begin_ += used;
        if (ec == boost::beast::http::error::need_more) {
            break;
        }
        if (ec) {
            return Parsed::Bad;
        }
        if (parser_->is_done()) {
            return Parsed::Complete;
        }
        if (used == 0 || begin_ == end_) {
            break;
        }
    }
    // Keep the unparsed part of the head at the front; body bytes are consumed as they come.
    if (begin_ == end_) {
        begin_ = end_ = 0;
    } else if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    return Parsed::NeedMore;
}

void Connection::Dispatch() {
    step_ = Step::Handling;
    if (!IsHandledMethod(raw_.method)) {
        // Other methods are answered here and never reach the handler (nor its log).
        Respond(TIdHTTPResponseInfo{}, false);
        return;
    }
    const bool headOnly = EqualsIgnoreAsciiCase(raw_.method, "HEAD");
    TIdHTTPRequestInfo request = MakeRequestRecord(raw_);
    IRequestHandler& handler = shard_.Shared().handler;
    bool mayWait = false;
    try {
        mayWait = handler.MayWait(request);
    } catch (...) {
        mayWait = true;  // unknown: keep it off the I/O thread
    }
    if (!mayWait) {
        TIdHTTPResponseInfo response;
        RunHandler(handler, request, response);
        Answer(std::move(response), headOnly);
        return;
    }
    // The handler will wait for the UI thread: the connection must not hold up the others,
    // nor be timed out while the UI thread is busy.
    deadline_ = std::chrono::steady_clock::time_point::max();
    shard_.Shared().workers.Post([this, &handler, headOnly, request = std::move(request)] {
        auto response = std::make_unique<TIdHTTPResponseInfo>();
        RunHandler(handler, request, *response);
        asio::post(shard_.Context(), [this, headOnly, response = std::move(response)] {
            OnHandled(std::move(*response), headOnly);
        });
    });
}

void Connection::OnHandled(TIdHTTPResponseInfo response, bool headOnly) {
    if (closed_) {
        Finish();
    } else {
        Answer(std::move(response), headOnly);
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
                       shard_.Date());
    Write();
}

void Connection::Reject() {
    step_ = Step::Writing;
    drainAfterWrite_ = true;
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
            ShutdownSend(socket_);
            if (drainAfterWrite_) {
                step_ = Step::Draining;
                Drain();
            } else {
                Finish();
            }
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
    // The rest of a refused request is read and dropped until the client closes, so that the
    // close does not reset the connection and take the answer with it.
    for (;;) {
        const IoResult r = ReceiveSome(socket_, std::span<char>(buffer_));
        if (r.status == IoStatus::WouldBlock) {
            WaitFor(asio::socket_base::wait_read, &Connection::Drain);
            return;
        }
        if (r.status == IoStatus::Failed || r.bytes == 0) {
            Finish();
            return;
        }
    }
}

void Connection::Finish() {
    CloseSocketNow();
    step_ = Step::Done;
}

}  // namespace velquor
