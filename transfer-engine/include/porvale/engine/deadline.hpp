// The 30 s request deadline. The request runs on a thread of its own against the session
// and the caller waits; the deadline starts when the request gets the session (not while
// it queues behind another request). An answer completed by the deadline wins; a passed
// deadline gives MtpErrorKind::TimedOut and the request's late result is discarded.
#pragma once

#include <functional>

#include "porvale/engine/device.hpp"
#include "porvale/engine/error.hpp"

namespace porvale::engine {

inline constexpr Duration kRequestDeadline = std::chrono::seconds(30);

// Runs `request` with the session locked, under the deadline. The core must outlive an
// abandoned request; prefer the shared_ptr form, which keeps the core alive until the
// request's thread ends.
template <class T>
Result<T> with_request_timeout(SessionCore& core, std::function<Result<T>(mtp::Session&)> request);
template <class T>
Result<T> with_request_timeout(std::shared_ptr<SessionCore> core, std::function<Result<T>(mtp::Session&)> request);

}  // namespace porvale::engine

#include "porvale/engine/detail/deadline_impl.hpp"
