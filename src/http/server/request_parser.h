/*
 * Receives the pieces of a request from Beast's parser as callbacks and copies the wanted ones
 * into a RawRequest owned by the caller. The request line comes first, then one call per header
 * field, then the body in one or more pieces. No callback sets an error, so a request is refused
 * only by Beast's own checks and limits.
 */
#pragma once

#include <boost/beast/http/basic_parser.hpp>
#include <cstdint>

#include "http/server/request_record.h"

namespace velquor {

// Collects only what the request record needs straight into a RawRequest: Beast's own
// request parser would allocate a node for every header field of every request.
class RequestParser final : public boost::beast::http::basic_parser<true> {
public:
    using string_view = boost::beast::string_view;
    using error_code = boost::beast::error_code;

    // Keeps a reference, so `out` must outlive the parser. It should also be fresh for each
    // request: the body is appended to, and KeepFirst does not replace text that is already there.
    explicit RequestParser(RawRequest& out) : out_(out) {}

private:
    // The views point into the caller's receive buffer, which RequestReader shifts and reuses
    // between calls, so the text has to be copied here.
    void on_request_impl(boost::beast::http::verb, string_view method, string_view target,
                         int version, error_code&) override {
        out_.version = version;
        out_.method.assign(method.data(), method.size());
        out_.target.assign(target.data(), target.size());
    }

    // Never called by a request parser, but the base class declares it pure virtual.
    void on_response_impl(int, string_view, int, error_code&) override {}

    void on_field_impl(boost::beast::http::field name, string_view nameText, string_view value,
                       error_code&) override {
        using boost::beast::http::field;
        switch (name) {
            case field::host:
                KeepFirst(out_.host, value);
                break;
            case field::origin:
                KeepFirst(out_.origin, value);
                break;
            case field::content_type:
                KeepFirst(out_.contentType, value);
                break;
            case field::upgrade:
                KeepFirst(out_.upgrade, value);
                break;
            case field::connection:
                KeepFirst(out_.connection, value);
                break;
            case field::sec_websocket_key:
                KeepFirst(out_.webSocketKey, value);
                break;
            case field::sec_websocket_version:
                KeepFirst(out_.webSocketVersion, value);
                break;
            case field::expect:
                // Matches the whole value without regard to case; any other expectation leaves the
                // flag false.
                if (boost::beast::iequals(value, "100-continue")) {
                    out_.expectsContinue = true;
                }
                break;
            default:
                // By name, whatever the enum says: Boost 1.83 knows Sec-Fetch-Site as a field of
                // its own, Boost 1.74 leaves it unknown.
                if (boost::beast::iequals(nameText, "Sec-Fetch-Site")) {
                    KeepFirst(out_.secFetchSite, value);
                } else if (boost::beast::iequals(nameText, "X-Velquor-Key")) {
                    // Tests for presence rather than for text, unlike KeepFirst: an empty first
                    // key counts as sent, and a later one does not replace it.
                    if (!out_.pairingKey) {
                        out_.pairingKey.emplace(value);
                    }
                }
                break;
        }
    }

    void on_header_impl(error_code&) override {}

    void on_body_init_impl(const boost::optional<std::uint64_t>& contentLength,
                           error_code&) override {
        // A chunked body announces no length; its string simply grows as the chunks are appended.
        if (contentLength) {
            // The parser has already held it to the body limit.
            out_.body.reserve(static_cast<std::size_t>(*contentLength));
        }
    }

    std::size_t on_body_impl(string_view body, error_code&) override {
        out_.body.append(body.data(), body.size());
        // Reports the whole piece as consumed; a smaller number would tell the parser that the
        // rest is still to be taken.
        return body.size();
    }

    void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}

    // Gets chunk data without the size lines around it, so `body` ends up the same as if it had
    // been sent with a Content-Length.
    std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code&) override {
        out_.body.append(body.data(), body.size());
        return body.size();
    }

    void on_finish_impl(error_code&) override {}

    static void KeepFirst(std::string& slot, string_view value) {
        // For a repeated field the first non-empty value wins: "a" then "b" keeps "a", while an
        // empty value followed by "b" gives "b".
        if (slot.empty()) {
            slot.assign(value.data(), value.size());
        }
    }

    RawRequest& out_;
};

}  // namespace velquor
