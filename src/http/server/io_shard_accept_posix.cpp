#include <boost/asio/post.hpp>

#include "http/server/connection.h"
#include "http/server/io_shard.h"

namespace velquor {

namespace {

// Connections taken per wake-up before other work gets a turn.
constexpr int kAcceptBatch = 32;

}  // namespace

// The reactor only says that connections are waiting; they are then taken in a batch, each
// already non-blocking, and none is registered with the reactor unless it has to wait.
void IoShard::WaitForAccept(Listener& listener) {
    listener.acceptor.async_wait(boost::asio::ip::tcp::acceptor::wait_read,
                                 [this, &listener](const boost::system::error_code& ec) {
                                     if (!ec && !stopping_) {
                                         AcceptSome(listener);
                                     }
                                 });
}

void IoShard::AcceptSome(Listener& listener) {
    for (int taken = 0; taken < kAcceptBatch; ++taken) {
        if (AtLimit() && !AnySilent()) {
            // Connections wait in the kernel's backlog until one of ours closes.
            listener.paused = true;
            return;
        }
        const Accepted accepted =
            AcceptNonBlocking(static_cast<NativeSocket>(listener.acceptor.native_handle()));
        if (accepted.status == IoStatus::WouldBlock) {
            WaitForAccept(listener);
            return;
        }
        if (accepted.status == IoStatus::Failed) {
            PauseForRetry(listener);
            return;
        }
        if (!AdmitMakingRoom(accepted.peer)) {
            // This peer holds enough busy slots already; it does not count against the others.
            CloseSocket(accepted.socket);
            continue;
        }
        Adopt(new Connection(*this, accepted.socket, listener.protocol, accepted.peer));
    }
    // A full batch: let the connections waiting on the reactor have their turn first.
    boost::asio::post(context_, [this, &listener] {
        if (!stopping_) {
            AcceptSome(listener);
        }
    });
}

}  // namespace velquor
