#pragma once

#include <future>
#include <memory>
#include <utility>

#include "http/request.h"

namespace velquor::testing {

// The response as the server sends it: a deferred answer is waited for, on whichever thread
// completes it.
inline TIdHTTPResponseInfo Settled(TIdHTTPResponseInfo response) {
    if (!response.Deferred) {
        return response;
    }
    const auto deferred = std::move(response.Deferred);
    auto promise = std::make_shared<std::promise<TIdHTTPResponseInfo>>();
    auto answer = promise->get_future();
    deferred([promise](TIdHTTPResponseInfo final) { promise->set_value(std::move(final)); });
    return answer.get();
}

}  // namespace velquor::testing
