#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "http/server/request_parser.h"
#include "http/server/request_record.h"

namespace velquor {

// Turns the bytes of one request, however they are split, into its RawRequest. Knows nothing
// of sockets: the connection receives into Space() and reports what arrived with Commit().
class RequestReader {
public:
    static constexpr std::size_t kHeadLimit = 8 * 1024;
    static constexpr std::size_t kBodyLimit = 64 * 1024;

    enum class Result { NeedMore, Complete, Bad };

    RequestReader();
    RequestReader(const RequestReader&) = delete;
    RequestReader& operator=(const RequestReader&) = delete;

    // Where the next bytes go; never empty while the result is NeedMore.
    std::span<char> Space();
    // `n` bytes were written to the front of Space().
    Result Commit(std::size_t n);
    // Copies `bytes` in, as many Space()/Commit() rounds as it takes.
    Result Feed(std::string_view bytes);

    Result Last() const { return result_; }
    bool HeadDone() const { return parser_->is_header_done(); }
    const RawRequest& Request() const { return raw_; }
    // Bytes received beyond the end of a complete request.
    std::size_t Leftover() const {
        return result_ == Result::Complete ? end_ - begin_ + extra_ : 0;
    }
    // The head has arrived, the body has not, and the client waits for a go-ahead first.
    bool AwaitsContinue() const;

private:
    Result Parse();

    RawRequest raw_;
    std::optional<RequestParser> parser_;
    std::array<char, kHeadLimit> buffer_{};
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::size_t extra_ = 0;
    // Bytes of the head the parser has taken so far.
    std::size_t headUsed_ = 0;
    Result result_ = Result::NeedMore;
};

}  // namespace velquor
