#include "http/server/http_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "http/error_page.h"
#include "listen_queue.h"
#include "server_fixture.h"

namespace velquor::server_test {
namespace {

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
    HttpServerOptions options;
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
}  // namespace velquor::server_test
