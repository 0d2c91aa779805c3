#include "porvale/engine/request_line.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace porvale::engine {

bool SessionAccess::take_turn(bool closing) {
  std::unique_lock lk(mu_);
  turn_cv_.wait(lk, [&] { return !busy_ || (ended_ && !closing); });
  if (ended_ && !closing) return false;
  busy_ = true;
  holder_ = TaskPool::this_worker();
  return true;
}

void SessionAccess::give_turn_back() {
  {
    std::lock_guard lk(mu_);
    busy_ = false;
    holder_ = nullptr;
  }
  turn_cv_.notify_all();
}

SessionAccess::HeldWorker SessionAccess::end() {
  HeldWorker held = HeldWorker::None;
  {
    std::lock_guard lk(mu_);
    ended_ = true;
    // Under the lock: the holder cannot give the turn back, so its task (and its pool)
    // is still there while it gives up its seat.
    if (busy_ && holder_) held = TaskPool::give_up_seat(holder_) ? HeldWorker::StoodIn : HeldWorker::KeptSeat;
    holder_ = nullptr;
  }
  turn_cv_.notify_all();
  return held;
}

bool SessionAccess::ended() const {
  std::lock_guard lk(mu_);
  return ended_;
}

namespace {

EngineError session_ended() { return EngineError::mtp(MtpErrorKind::Disconnected, std::string(kSessionEndedText)); }

}  // namespace

RequestLine::RequestLine(std::shared_ptr<SessionAccess> access, std::shared_ptr<Clock> clock)
    : access_(std::move(access)), clock_(clock ? std::move(clock) : system_clock()) {}

RequestLine::~RequestLine() {
  bool busy = false;
  {
    std::lock_guard lk(state_->mu);
    state_->stopping = true;
    busy = state_->current != nullptr;
  }
  state_->cv.notify_all();
  if (!thread_.joinable()) return;
  // The thread owns shares of what it uses, so letting it go is safe; joining one the
  // device holds would hang whoever drops the session last.
  if (busy || thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

void RequestLine::serve(const std::shared_ptr<State>& state, const std::shared_ptr<SessionAccess>& access,
                        const std::shared_ptr<Clock>& clock) {
  State& s = *state;
  std::unique_lock lk(s.mu);
  for (;;) {
    s.cv.wait(lk, [&] { return s.stopping || !s.queue.empty(); });
    if (s.queue.empty()) return;
    std::shared_ptr<LineJob> job = std::move(s.queue.front());
    s.queue.pop_front();
    if (job->abandoned_) continue;
    s.current = job;
    lk.unlock();
    // A session that ended meanwhile gives no turn: the job finishes without starting.
    if (access->take_turn(false)) {
      lk.lock();
      const bool go = !job->abandoned_;
      // Only the callers queued behind need to hear of the start (their limit may come
      // from this job's deadline); the job's own caller finds its deadline when it wakes
      // at its end or by its first limit, so a request answered at once costs its caller
      // one wake, not two.
      bool others_wait = false;
      if (go) {
        job->started_ = true;
        job->deadline_ = detail::request_deadline(clock->now());
        ++s.moves;
        others_wait = !s.queue.empty();
      }
      lk.unlock();
      if (others_wait) s.cv.notify_all();
      if (go) job->run(*access->session);
      access->give_turn_back();
    }
    const TimePoint done = clock->now();
    lk.lock();
    job->finished_ = true;
    job->completed_at_ = done;
    s.current = nullptr;
    ++s.moves;
    // Told with the lock let go, so the caller that wakes does not wait for it again.
    lk.unlock();
    s.cv.notify_all();
    lk.lock();
  }
}

void RequestLine::end() {
  {
    std::lock_guard lk(state_->mu);
    state_->ended = true;
  }
  state_->cv.notify_all();
}

Status RequestLine::run(const std::shared_ptr<LineJob>& job) {
  State& s = *state_;
  Clock& clock = *clock_;
  std::unique_lock lk(s.mu);
  if (s.ended) return fail(session_ended());
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread(serve, state_, access_, clock_);
    } catch (const std::system_error& e) {
      return fail(EngineError::io(e.code().value() != 0 ? e.code().value() : EAGAIN));
    }
  }
  const TimePoint queued_at = clock.now();
  s.queue.push_back(job);
  lk.unlock();
  s.cv.notify_all();
  lk.lock();

  // Queued: no deadline of its own yet. But a request ahead that has passed its deadline
  // holds the line for as long as the device holds it: from that moment, or from this
  // one's queueing when that came later, this one's own deadline runs. Never at once: the
  // request ahead may be returning just now, and the line then goes on to this one.
  while (!job->started_) {
    if (s.ended || job->finished_) {
      job->abandoned_ = true;
      return fail(session_ended());
    }
    std::optional<TimePoint> limit;
    if (s.current && s.current != job && s.current->started_ && s.current->deadline_)
      limit = detail::request_deadline(std::max(queued_at, *s.current->deadline_));
    if (limit && clock.now() > *limit) {
      job->abandoned_ = true;
      return fail(EngineError::mtp(MtpErrorKind::TimedOut));
    }
    // Its start is not announced to it: it looks again at the latest when a deadline
    // counted from now would pass, which is never later than its own.
    TimePoint wake = limit ? *limit + Duration(1) : TimePoint::max();
    if (const auto own = detail::request_deadline(clock.now())) wake = std::min(wake, *own);
    const std::uint64_t seen = s.moves;
    clock.wait_until(lk, s.cv, wake, [&] { return job->started_ || job->finished_ || s.ended || s.moves != seen; });
  }
  if (!job->deadline_) {
    clock.wait_until(lk, s.cv, TimePoint::max(), [&] { return job->finished_; });
    return {};
  }
  const TimePoint deadline = *job->deadline_;
  // Waits until the deadline has passed (just beyond it), so an answer that comes exactly
  // at the deadline is still taken.
  clock.wait_until(lk, s.cv, deadline + Duration(1), [&] { return job->finished_; });
  if (job->finished_ && job->completed_at_ <= deadline) return {};
  job->abandoned_ = true;
  return fail(EngineError::mtp(MtpErrorKind::TimedOut));
}

}  // namespace porvale::engine
