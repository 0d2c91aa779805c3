// with_request_timeout: the request runs on a detached thread of its own, which shares
// one state block with the waiting caller. The thread records when it got the session
// (the deadline is set from that instant) and, later, the result and when it came. The
// caller waits on the clock: without a deadline until the request starts, then until
// the answer or until the deadline has passed. An answer completed at or before the
// deadline wins; otherwise the caller returns TimedOut and the thread, holding its own
// share of the state (and of the session core when given one), finishes alone and its
// result is dropped.
//
// The request may outlive the caller: it must own what it uses (capture by value).
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace porvale::engine {
namespace detail {

template <class T>
struct DeadlineState {
  std::mutex mu;
  std::condition_variable_any cv;
  bool started = false;
  std::optional<TimePoint> deadline;  // none when start + 30 s would overflow the clock
  std::optional<Result<T>> result;
  TimePoint completed_at{};
};

// start + 30 s, or nothing when that overflows the clock's range.
inline std::optional<TimePoint> request_deadline(TimePoint start) {
  // One nanosecond of headroom: the caller waits until just past the deadline.
  if (start > TimePoint::max() - kRequestDeadline - Duration(1)) return std::nullopt;
  return start + kRequestDeadline;
}

template <class T>
Result<T> await_request(Clock& clock, const std::shared_ptr<DeadlineState<T>>& st) {
  std::unique_lock lk(st->mu);
  clock.wait_until(lk, st->cv, TimePoint::max(), [&] { return st->started || st->result.has_value(); });
  if (!st->deadline) {
    clock.wait_until(lk, st->cv, TimePoint::max(), [&] { return st->result.has_value(); });
    return std::move(*st->result);
  }
  const TimePoint deadline = *st->deadline;
  // Waits until the deadline has passed (just beyond it), so an answer that comes exactly
  // at the deadline is still taken.
  clock.wait_until(lk, st->cv, deadline + Duration(1), [&] { return st->result.has_value(); });
  if (st->result && st->completed_at <= deadline) return std::move(*st->result);
  return fail(EngineError::mtp(MtpErrorKind::TimedOut));
}

template <class T, class CoreRef>
Result<T> run_with_deadline(SessionCore& core, CoreRef keep_alive,
                            std::function<Result<T>(mtp::Session&)> request) {
  std::shared_ptr<Clock> clock = core.env().clock;
  if (!clock) clock = system_clock();
  auto st = std::make_shared<DeadlineState<T>>();
  std::thread([st, clock, &core, keep_alive = std::move(keep_alive), request = std::move(request)]() mutable {
    const std::function<void()> on_start = [&] {
      const TimePoint start = clock->now();
      {
        std::lock_guard lk(st->mu);
        st->started = true;
        st->deadline = request_deadline(start);
      }
      st->cv.notify_all();
    };
    Result<T> r = core.run_started(on_start, [&](mtp::Session& s) { return request(s); });
    const TimePoint done = clock->now();
    {
      std::lock_guard lk(st->mu);
      st->result.emplace(std::move(r));
      st->completed_at = done;
    }
    st->cv.notify_all();
    (void)keep_alive;
  }).detach();
  return await_request<T>(*clock, st);
}

}  // namespace detail

template <class T>
Result<T> with_request_timeout(SessionCore& core, std::function<Result<T>(mtp::Session&)> request) {
  return detail::run_with_deadline<T>(core, nullptr, std::move(request));
}

template <class T>
Result<T> with_request_timeout(std::shared_ptr<SessionCore> core, std::function<Result<T>(mtp::Session&)> request) {
  SessionCore& ref = *core;
  return detail::run_with_deadline<T>(ref, std::move(core), std::move(request));
}

}  // namespace porvale::engine
