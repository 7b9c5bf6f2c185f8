#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "http/handler.h"

namespace velquor {

class WorkerPool;

// A WebSocket carrying one input stream, on the thread of the shard that accepted its
// connection. It pings the peer every `pingInterval` and ends once nothing has come from the
// peer for `silenceLimit`; a message over `kMessageLimit` ends it with 1009. Whatever ends it,
// the session is destroyed first (which lets go of what the peer held), then `onEnd` runs.
class StreamConnection final : public std::enable_shared_from_this<StreamConnection> {
public:
    static constexpr std::size_t kMessageLimit = 8 * 1024;
    // Answers not yet written beyond which no further message is read: a peer that sends and
    // never reads must not grow our memory.
    static constexpr std::size_t kUnsentLimit = 256;

    struct Timing {
        std::chrono::milliseconds pingInterval{2000};
        std::chrono::milliseconds silenceLimit{6000};
    };

    StreamConnection(boost::asio::io_context& context, WorkerPool& workers, Timing timing);
    ~StreamConnection();
    StreamConnection(const StreamConnection&) = delete;
    StreamConnection& operator=(const StreamConnection&) = delete;

    // What the session writes through; it outlives this object harmlessly.
    std::shared_ptr<IStreamOutput> Output();
    // Answers the handshake and starts reading; `onEnd` is called once, on this thread.
    void Start(boost::asio::ip::tcp::socket socket,
               boost::beast::http::request<boost::beast::http::empty_body> handshake,
               std::unique_ptr<IStreamSession> session, std::function<void()> onEnd);
    // The server stops: a close frame ("going away"), and the socket closed soon after
    // whatever the peer does.
    void Stop();

private:
    class Outlet;
    using WebSocket = boost::beast::websocket::stream<boost::asio::ip::tcp::socket>;

    void Enqueue(std::string text);
    void CloseAfterSent(std::uint16_t code);
    void OnAccepted(const boost::system::error_code& ec);
    void Read();
    void OnRead(const boost::system::error_code& ec, std::size_t bytes);
    void WriteNext();
    void Tick();
    void ArmTick(std::chrono::steady_clock::duration after);
    void Heard() { lastHeard_ = std::chrono::steady_clock::now(); }
    // Closes the socket at once; the pending operations end with errors and End follows.
    void Abort();
    void End();

    boost::asio::io_context& context_;
    WorkerPool& workers_;
    const Timing timing_;
    std::shared_ptr<Outlet> output_;
    std::optional<WebSocket> ws_;
    boost::asio::steady_timer tick_;
    boost::beast::flat_buffer buffer_;
    std::unique_ptr<IStreamSession> session_;
    std::function<void()> onEnd_;
    std::deque<std::string> unsent_;
    std::chrono::steady_clock::time_point lastHeard_;
    std::optional<std::uint16_t> closeCode_;
    // Once a close is asked for, the socket is closed by then whatever the peer does.
    std::chrono::steady_clock::time_point closeBy_;
    bool open_ = false;
    bool reading_ = false;
    bool writing_ = false;
    bool pinging_ = false;
    bool closing_ = false;
    bool stopping_ = false;
    bool ended_ = false;
};

}  // namespace velquor
