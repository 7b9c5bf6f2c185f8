#include "http/server/request_reader.h"

#include <algorithm>
#include <boost/beast/http/error.hpp>
#include <cstring>

namespace velquor {

namespace {

// The shortest end of a chunked body: "0\r\n\r\n". Beast 1.74 asserts (and a Debug build
// aborts) when the last chunk's "0\r\n" is presented again with fewer bytes than this after it
// asked for more, so a chunked body is only fed once this much is pending; what is still to
// come of such a body is never shorter, so this only waits for bytes that must arrive anyway.
constexpr std::size_t kChunkedFeedMinimum = 5;

}  // namespace

RequestReader::RequestReader() {
    parser_.emplace(raw_);
    parser_->header_limit(static_cast<std::uint32_t>(kHeadLimit));
    parser_->body_limit(kBodyLimit);
    parser_->eager(true);
}

std::span<char> RequestReader::Space() {
    return std::span<char>(buffer_.data() + end_, buffer_.size() - end_);
}

RequestReader::Result RequestReader::Commit(std::size_t n) {
    if (result_ != Result::NeedMore) {
        extra_ += n;
        return result_;
    }
    end_ += n;
    result_ = Parse();
    if (result_ == Result::NeedMore && end_ == buffer_.size()) {
        result_ = Result::Bad;  // the head does not fit within its limit
    }
    return result_;
}

RequestReader::Result RequestReader::Feed(std::string_view bytes) {
    while (result_ == Result::NeedMore && !bytes.empty()) {
        const std::span<char> space = Space();
        const std::size_t n = std::min(space.size(), bytes.size());
        std::memcpy(space.data(), bytes.data(), n);
        bytes.remove_prefix(n);
        Commit(n);
    }
    extra_ += bytes.size();
    return result_;
}

bool RequestReader::AwaitsContinue() const {
    return result_ == Result::NeedMore && parser_->is_header_done() && !parser_->is_done() &&
           raw_.expectsContinue;
}

RequestReader::Result RequestReader::Parse() {
    for (;;) {
        const std::size_t pending = end_ - begin_;
        if (parser_->is_header_done() && parser_->chunked() && pending < kChunkedFeedMinimum) {
            break;
        }
        // Beast holds each call's window to the head limit but forgets the fields it took in
        // earlier calls, so a head of many small fields would grow without bound: the limit is
        // counted here over the whole head.
        const bool inHead = !parser_->is_header_done();
        const std::size_t window = inHead ? std::min(pending, kHeadLimit - headUsed_) : pending;
        boost::beast::error_code ec;
        const std::size_t used =
            parser_->put(boost::asio::const_buffer(buffer_.data() + begin_, window), ec);
        // On need_more the parser may still have taken bytes (the chunk data before an
        // incomplete chunk header): those are gone, the rest is presented again.
        begin_ += used;
        const bool stillInHead = !parser_->is_header_done();
        if (stillInHead) {
            headUsed_ += used;
        }
        if (ec == boost::beast::http::error::need_more) {
            if (stillInHead && headUsed_ + (end_ - begin_) >= kHeadLimit) {
                return Result::Bad;
            }
            break;
        }
        if (ec) {
            return Result::Bad;
        }
        if (parser_->is_done()) {
            return Result::Complete;
        }
        if (used == 0 || begin_ == end_) {
            break;
        }
    }
    // Keep the unparsed rest at the front; body bytes are consumed as they come.
    if (begin_ == end_) {
        begin_ = end_ = 0;
    } else if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    return Result::NeedMore;
}

}  // namespace velquor
