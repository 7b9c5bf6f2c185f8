#pragma once

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>

#include "http/request.h"
#include "http/server/request_parser.h"
#include "http/server/request_record.h"
#include "http/server/socket_calls.h"

namespace velquor {

class IoShard;

// One accepted connection carrying one request. Every step runs on its shard's thread except
// a handler that may wait, which runs on a worker while the connection stays idle, and a
// deferred answer, which any thread completes while the connection stays idle.
// The socket is non-blocking and read or written directly; the reactor is asked only when the
// kernel has nothing to give or no room to take, which under load is rare.
class Connection {
public:
    static constexpr std::size_t kHeadLimit = 8 * 1024;
    static constexpr std::size_t kBodyLimit = 64 * 1024;

    // Takes over `socket`, a non-blocking accepted connection.
    Connection(IoShard& shard, NativeSocket socket, boost::asio::ip::tcp protocol);
    // The same for a socket that the reactor knows already.
    Connection(IoShard& shard, boost::asio::ip::tcp::socket socket);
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

    // The shard's list of open connections.
    Connection* prev = nullptr;
    Connection* next = nullptr;

private:
    enum class Step { Reading, Handling, Writing, Draining, Done };

    void Read();
    enum class Parsed { NeedMore, Complete, Bad };
    Parsed Parse();
    void Dispatch();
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
    void SetUpParser();

    IoShard& shard_;
    NativeSocket socket_;
    const boost::asio::ip::tcp protocol_;
    // The socket as the reactor knows it: made only when a call would block.
    std::optional<boost::asio::ip::tcp::socket> watched_;
    Step step_ = Step::Reading;
    bool closed_ = false;
    std::chrono::steady_clock::time_point deadline_;

    RawRequest raw_;
    std::optional<RequestParser> parser_;
    std::array<char, kHeadLimit> buffer_{};
    std::size_t begin_ = 0;
    std::size_t end_ = 0;

    std::string head_;
    std::size_t headSent_ = 0;
    std::string text_;
    std::size_t textSent_ = 0;
    std::unique_ptr<std::istream> stream_;
    std::uint64_t streamLeft_ = 0;
    std::unique_ptr<char[]> chunk_;
    std::size_t chunkBegin_ = 0;
    std::size_t chunkEnd_ = 0;
    bool drainAfterWrite_ = false;
};

}  // namespace velquor
