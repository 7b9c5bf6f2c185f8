#include "http/server/stream_connection.h"

#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <exception>
#include <mutex>
#include <utility>

#include "common/worker_pool.h"

namespace velquor {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using boost::system::error_code;

namespace {

// How long a close handshake, ours or the peer's, may take before the socket is simply closed.
constexpr std::chrono::milliseconds kCloseGrace{1000};
// The same when the server stops: deactivation waits for it.
constexpr std::chrono::milliseconds kStopGrace{300};

}  // namespace

// Handed to the session and to whatever answers it later from other threads. Once the stream
// has ended it drops everything without touching the I/O context, which may be gone by then.
class StreamConnection::Outlet final : public IStreamOutput {
public:
    Outlet(asio::io_context& context, WorkerPool& workers) : context_(context), workers_(workers) {}

    void Attach(const std::shared_ptr<StreamConnection>& owner) {
        const std::lock_guard lock(mutex_);
        owner_ = owner;
        attached_ = true;
    }
    void Detach() {
        const std::lock_guard lock(mutex_);
        attached_ = false;
        owner_.reset();
    }

    void Send(std::string text) override {
        Post([text = std::move(text)](StreamConnection& s) mutable { s.Enqueue(std::move(text)); });
    }
    void Close(std::uint16_t code) override {
        Post([code](StreamConnection& s) { s.CloseAfterSent(code); });
    }
    void RunMayWait(std::function<void()> work) override { workers_.Post(std::move(work)); }

private:
    template <class Fn>
    void Post(Fn fn) {
        const std::lock_guard lock(mutex_);
        if (!attached_) {
            return;
        }
        // Only a weak reference waits in the queue: a post that never runs keeps nothing alive.
        asio::post(context_, [owner = owner_, fn = std::move(fn)]() mutable {
            if (const auto s = owner.lock()) {
                fn(*s);
            }
        });
    }

    asio::io_context& context_;
    WorkerPool& workers_;
    std::mutex mutex_;
    std::weak_ptr<StreamConnection> owner_;
    bool attached_ = false;
};

StreamConnection::StreamConnection(asio::io_context& context, WorkerPool& workers, Timing timing)
    : context_(context),
      workers_(workers),
      timing_(timing),
      output_(std::make_shared<Outlet>(context, workers)),
      tick_(context) {}

StreamConnection::~StreamConnection() = default;

std::shared_ptr<IStreamOutput> StreamConnection::Output() {
    return output_;
}

void StreamConnection::Start(asio::ip::tcp::socket socket,
                             boost::beast::http::request<boost::beast::http::empty_body> handshake,
                             std::unique_ptr<IStreamSession> session, std::function<void()> onEnd) {
    session_ = std::move(session);
    onEnd_ = std::move(onEnd);
    output_->Attach(shared_from_this());
    // Answers are a few bytes each: held back until the last one is acknowledged, they would
    // wait a round trip (or the phone's delayed acknowledgement) behind one another.
    error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    ws_.emplace(std::move(socket));
    ws_->read_message_max(kMessageLimit);
    ws_->auto_fragment(false);
    // Any frame, a pong above all, shows the peer is still there.
    ws_->control_callback([this](websocket::frame_type, boost::beast::string_view) { Heard(); });
    Heard();
    ArmTick(timing_.pingInterval);
    // Beast reads the request only to build its answer, before this call returns.
    ws_->async_accept(handshake,
                      [self = shared_from_this()](const error_code& ec) { self->OnAccepted(ec); });
}

void StreamConnection::OnAccepted(const error_code& ec) {
    if (ended_) {
        return;
    }
    if (ec || stopping_) {
        Abort();
        return;
    }
    open_ = true;
    Heard();
    Read();
    WriteNext();
}

void StreamConnection::Read() {
    if (ended_ || reading_ || !open_ || closeCode_ || unsent_.size() >= kUnsentLimit) {
        return;
    }
    reading_ = true;
    ws_->async_read(buffer_, [self = shared_from_this()](const error_code& ec, std::size_t n) {
        self->OnRead(ec, n);
    });
}

void StreamConnection::OnRead(const error_code& ec, std::size_t) {
    reading_ = false;
    if (ended_) {
        return;
    }
    if (ec) {
        // Closed by the peer, reset, or a message over the limit (which Beast has already
        // answered with the close code 1009).
        Abort();
        return;
    }
    Heard();
    if (!ws_->got_text()) {
        buffer_.clear();
        CloseAfterSent(static_cast<std::uint16_t>(websocket::close_code::bad_payload));
        return;
    }
    const std::string text = boost::beast::buffers_to_string(buffer_.data());
    buffer_.clear();
    if (!closeCode_ && session_) {
        try {
            session_->OnMessage(text);
        } catch (...) {
            CloseAfterSent(static_cast<std::uint16_t>(websocket::close_code::internal_error));
            return;
        }
    }
    Read();
}

void StreamConnection::Enqueue(std::string text) {
    if (ended_ || closing_) {
        return;
    }
    unsent_.push_back(std::move(text));
    WriteNext();
}

void StreamConnection::CloseAfterSent(std::uint16_t code) {
    if (ended_ || closeCode_) {
        return;
    }
    closeCode_ = code;
    closeBy_ = std::chrono::steady_clock::now() + (stopping_ ? kStopGrace : kCloseGrace);
    ArmTick(stopping_ ? kStopGrace : kCloseGrace);
    WriteNext();
}

void StreamConnection::WriteNext() {
    if (ended_ || writing_ || !open_ || closing_) {
        return;
    }
    if (unsent_.empty()) {
        // Beast takes one ping, pong or close at a time: a close waits for the ping to go.
        if (closeCode_ && !pinging_) {
            closing_ = true;
            ws_->async_close(websocket::close_reason(*closeCode_),
                             [self = shared_from_this()](const error_code&) { self->Abort(); });
        }
        return;
    }
    writing_ = true;
    ws_->text(true);
    ws_->async_write(asio::buffer(unsent_.front()),
                     [self = shared_from_this()](const error_code& ec, std::size_t) {
                         self->writing_ = false;
                         if (self->ended_) {
                             return;
                         }
                         if (ec) {
                             self->Abort();
                             return;
                         }
                         self->unsent_.pop_front();
                         self->WriteNext();
                         self->Read();
                     });
}

void StreamConnection::ArmTick(std::chrono::steady_clock::duration after) {
    tick_.expires_after(after);
    tick_.async_wait([self = shared_from_this()](const error_code& ec) {
        if (!ec) {
            self->Tick();
        }
    });
}

void StreamConnection::Tick() {
    if (ended_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - lastHeard_ >= timing_.silenceLimit || (closeCode_ && now >= closeBy_)) {
        Abort();
        return;
    }
    if (open_ && !pinging_ && !closeCode_) {
        pinging_ = true;
        ws_->async_ping({}, [self = shared_from_this()](const error_code& ec) {
            self->pinging_ = false;
            if (self->ended_) {
                return;
            }
            if (ec) {
                self->Abort();
                return;
            }
            self->WriteNext();
        });
    }
    ArmTick(closeCode_ ? std::chrono::steady_clock::duration(closeBy_ - now)
                       : std::chrono::steady_clock::duration(timing_.pingInterval));
}

void StreamConnection::Stop() {
    if (ended_) {
        return;
    }
    stopping_ = true;
    if (!open_) {
        Abort();
        return;
    }
    CloseAfterSent(static_cast<std::uint16_t>(websocket::close_code::going_away));
}

void StreamConnection::Abort() {
    if (ws_) {
        error_code ignored;
        boost::beast::get_lowest_layer(*ws_).close(ignored);
    }
    End();
}

void StreamConnection::End() {
    if (ended_) {
        return;
    }
    ended_ = true;
    output_->Detach();
    tick_.cancel();
    // The session lets go of what the peer held before anyone learns the stream is gone.
    session_.reset();
    // Never from inside a caller's walk over the connections: the owner is released here.
    asio::post(context_, [self = shared_from_this(), onEnd = std::move(onEnd_)] {
        if (onEnd) {
            onEnd();
        }
    });
}

}  // namespace velquor
