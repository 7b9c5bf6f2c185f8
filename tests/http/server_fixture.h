#pragma once

// The server on a port the system assigns, a handler whose answers each test chooses, and
// clients over real loopback sockets whose every wait is bounded.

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
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "http/server/http_server.h"

namespace velquor::server_test {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Bounds every wait of a test, so that a fault shows as a failure rather than a hang.
inline constexpr auto kSocketTimeout = 10s;

enum class Family { V4, V6 };

inline tcp::endpoint Loopback(Family family, std::uint16_t port) {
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

inline Response Parse(const std::string& raw, bool complete) {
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

inline Response ReceiveResponse(ClientSocket& client) {
    bool complete = false;
    std::string raw = client.ReceiveAll(&complete);
    return Parse(raw, complete);
}

inline Response Exchange(std::uint16_t port, const std::string& request,
                         Family family = Family::V4) {
    ClientSocket client(family, port);
    if (client.ConnectError()) {
        throw std::runtime_error("connect: " + client.ConnectError().message());
    }
    client.Send(request);
    return ReceiveResponse(client);
}

inline Response Get(std::uint16_t port, const std::string& target, Family family = Family::V4) {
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

    void IdHTTPServer1CommandGet(const TIdHTTPRequestInfo& request,
                                 TIdHTTPResponseInfo& response) override {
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
    void Start(HttpServerOptions options = {}) {
        options.reportError = [this](const std::string& text) {
            const std::lock_guard lock(reportedMutex_);
            reported_.push_back(text);
        };
        server_ = std::make_unique<HttpServer>(handler_, options);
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
    std::unique_ptr<HttpServer> server_;
    std::uint16_t port_ = 0;
};

}  // namespace velquor::server_test
