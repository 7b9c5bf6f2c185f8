#pragma once

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "http/request.h"
#include "http/server/peer_counts.h"
#include "http/server/request_reader.h"
#include "http/server/socket_calls.h"

namespace velquor {

class IoShard;
class StreamConnection;

// One accepted connection carrying one request, or, after a WebSocket handshake, one input
// stream (then a StreamConnection owns the socket, and this stays in the shard's list and counts
// as a connection until the stream ends). Every step runs on its shard's thread except
// a handler that may wait, which runs on a worker while the connection stays idle, and a
// deferred answer, which any thread completes while the connection stays idle.
// The socket is non-blocking and read or written directly; the reactor is asked only when the
// kernel has nothing to give or no room to take, which under load is rare.
class Connection {
public:
    // What is read and dropped after the answer at most before the connection is closed.
    static constexpr std::size_t kDrainLimit = 1024 * 1024;

    // Takes over `socket`, a non-blocking accepted connection from `peer`.
    Connection(IoShard& shard, NativeSocket socket, boost::asio::ip::tcp protocol,
               const PeerAddress& peer);
    // The same for a socket that the reactor knows already.
    Connection(IoShard& shard, boost::asio::ip::tcp::socket socket, const PeerAddress& peer);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The connection releases itself through its shard once it is done; none of these may
    // touch it after that.
    void Start();
    // Stop or timeout: drops the connection at its next step, or now when it waits for the
    // socket. A handler already running, or a deferred answer, still finishes (the connection
    // lives until then), but its answer is not sent.
    void Close();
    bool Expired(std::chrono::steady_clock::time_point now) const { return now >= deadline_; }
    // Open and silent so far: the first to go when a slot is wanted.
    bool Idle() const { return step_ == Step::Reading && !gotBytes_ && !closed_; }
    std::chrono::steady_clock::time_point AcceptedAt() const { return accepted_; }
    // The key the peer is counted under, while it is (until the answer is out).
    const PeerAddress& Peer() const { return peer_; }
    // Closes a silent connection to make room for a new one.
    void Evict() {
        evicted_ = true;
        Close();
    }
    bool Evicted() const { return evicted_; }
    // True the first time only: the count is to be taken off the peer's.
    bool TakePeerCount() { return std::exchange(countsForPeer_, false); }

    // The shard's list of open connections.
    Connection* prev = nullptr;
    Connection* next = nullptr;

private:
    enum class Step { Reading, Handling, Streaming, Writing, Draining, Done };

    void Read();
    void SendContinue();
    void Dispatch();
    // True when the head is refused on its own; the answer is then on its way.
    bool ScreenHead();
    void OpenStream(TIdHTTPRequestInfo request,
                    boost::beast::http::request<boost::beast::http::empty_body> handshake);
    void OnStreamEnded();
    boost::asio::ip::tcp::socket TakeSocket();
    void OnHandled(TIdHTTPResponseInfo response, bool headOnly);
    // Sends the response, or waits for it when the handler deferred it.
    void Answer(TIdHTTPResponseInfo response, bool headOnly);
    class PendingAnswer;
    void Respond(TIdHTTPResponseInfo response, bool headOnly);
    void Reject();
    void Write();
    bool FillChunk();
    void Drain();
    void Finish();
    void CloseSocketNow();
    template <class Then>
    void WaitFor(boost::asio::socket_base::wait_type what, Then then);
    void ReleaseIfDone();
    void Touch();
    // Runs one step; an exception from it is reported and drops this connection alone.
    template <class StepFn>
    void Guarded(StepFn step);

    IoShard& shard_;
    NativeSocket socket_;
    const boost::asio::ip::tcp protocol_;
    // The socket as the reactor knows it: made only when a call would block.
    std::optional<boost::asio::ip::tcp::socket> watched_;
    Step step_ = Step::Reading;
    bool closed_ = false;
    const PeerAddress peer_;
    const std::string remoteIp_;
    const std::chrono::steady_clock::time_point accepted_;
    std::chrono::steady_clock::time_point deadline_;

    RequestReader reader_;
    bool gotBytes_ = false;
    bool screened_ = false;
    bool evicted_ = false;
    std::shared_ptr<StreamConnection> inputStream_;
    bool continueDue_ = false;
    std::size_t continueSent_ = 0;
    std::size_t drained_ = 0;
    bool countsForPeer_ = true;

    std::string head_;
    std::size_t headSent_ = 0;
    std::string text_;
    std::size_t textSent_ = 0;
    std::unique_ptr<std::istream> stream_;
    std::uint64_t streamLeft_ = 0;
    std::unique_ptr<char[]> chunk_;
    std::size_t chunkBegin_ = 0;
    std::size_t chunkEnd_ = 0;
};

}  // namespace velquor
