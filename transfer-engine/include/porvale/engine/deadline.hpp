// The 30 s request deadline. The request runs on the session's request line (one thread
// of the session's, see request_line.hpp) and the caller waits; the deadline starts when
// the request gets the session (not while it queues behind another request). An answer
// completed by the deadline wins; a passed deadline gives MtpErrorKind::TimedOut and the
// request's late result is discarded.
#pragma once

#include <functional>

#include "porvale/engine/device.hpp"
#include "porvale/engine/error.hpp"
#include "porvale/engine/request_line.hpp"

namespace porvale::engine {

// Runs `request` with the session locked, under the deadline. The request may outlive the
// caller (a device that never answers): it must own what it uses (capture by value).
template <class T>
Result<T> with_request_timeout(SessionCore& core, std::function<Result<T>(mtp::Session&)> request);
template <class T>
Result<T> with_request_timeout(const std::shared_ptr<SessionCore>& core,
                               std::function<Result<T>(mtp::Session&)> request);

}  // namespace porvale::engine

#include "porvale/engine/detail/deadline_impl.hpp"
