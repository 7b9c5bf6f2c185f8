#include "http/server/connection.h"
#include "http/server/io_shard.h"

namespace velquor {

// A listening socket cannot be waited on for readiness through a completion port, so each
// connection is accepted by its own asynchronous accept.
void IoShard::WaitForAccept(Listener& listener) {
    if (AtLimit() && !AnySilent()) {
        listener.paused = true;
        return;
    }
    listener.acceptor.async_accept([this, &listener](const boost::system::error_code& ec,
                                                     boost::asio::ip::tcp::socket socket) {
        if (stopping_ || ec == boost::asio::error::operation_aborted) {
            return;
        }
        if (ec) {
            PauseForRetry(listener);
            return;
        }
        boost::system::error_code ignored;
        const auto address = socket.remote_endpoint(ignored).address();
        const PeerAddress peer = address.is_v4() ? boost::asio::ip::make_address_v6(
                                                       boost::asio::ip::v4_mapped, address.to_v4())
                                                       .to_bytes()
                                                 : address.to_v6().to_bytes();
        // A silent connection gives way at a limit, as on other systems; if it stopped being
        // silent meanwhile, this one is over the limit until the next close.
        if (AdmitMakingRoom(peer)) {
            socket.non_blocking(true, ignored);
            Adopt(new Connection(*this, std::move(socket), peer));
        }
        WaitForAccept(listener);
    });
}

void IoShard::AcceptSome(Listener& listener) {
    WaitForAccept(listener);
}

}  // namespace velquor
