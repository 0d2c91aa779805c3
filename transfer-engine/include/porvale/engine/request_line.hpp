// The long-lived side of one session that runs the requests made under the 30 s request
// deadline, one at a time, while their callers wait with the deadline: one thread per
// session, made at its first such request, instead of one per request. The deadline starts
// when a request gets the session (not while it queues behind another request or a
// transfer); an answer completed by the deadline wins; a passed deadline gives
// MtpErrorKind::TimedOut and the late result is dropped. A request that never answers
// keeps the line: for the callers queued behind it, the deadline runs from the moment its
// own passed (or from their own coming, when later), so they time out too instead of
// waiting for ever; one that has returned holds nothing, however late. A new session has a
// line of its own and never waits behind it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "porvale/engine/clock.hpp"
#include "porvale/engine/error.hpp"
#include "porvale/engine/task_pool.hpp"
#include "porvale/mtp/port.hpp"

namespace porvale::engine {

inline constexpr Duration kRequestDeadline = std::chrono::seconds(30);

namespace detail {

// start + 30 s, or nothing when that overflows the clock's range.
inline std::optional<TimePoint> request_deadline(TimePoint start) {
  // One nanosecond of headroom: the caller waits until just past the deadline.
  if (start > TimePoint::max() - kRequestDeadline - Duration(1)) return std::nullopt;
  return start + kRequestDeadline;
}

}  // namespace detail

// What a request of a session that has ended answers ("MTP error: disconnected: ...").
inline constexpr std::string_view kSessionEndedText = "the session has ended";

// The port's session and its turn, which every request holds for its call: the MTP
// library serves one request at a time. Shared by the session's core and its request
// line, whose thread may outlive the core while the device holds a request.
struct SessionAccess {
  std::shared_ptr<mtp::Session> session;
  // Waits for the turn; false (nothing held) when the session ended first, unless `closing`.
  bool take_turn(bool closing);
  void give_turn_back();
  // What ending the session did to the worker in its call, if one was.
  enum class HeldWorker { None, StoodIn, KeptSeat };
  // Ends the session for every request that has not got its turn yet. A worker of a task
  // pool in the session's call (a transfer the device may never answer) gives up its seat
  // in its pool, so the pool's later tasks (a new session's) never wait for that call.
  HeldWorker end();
  [[nodiscard]] bool ended() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable turn_cv_;
  bool busy_ = false;
  bool ended_ = false;
  TaskPool::Worker* holder_ = nullptr;  // the pool worker holding the turn, if any
};

// One request on the line. The line's thread calls `run` with the session locked; the
// caller reads the result once the line says it finished in time.
class LineJob {
 public:
  LineJob() = default;
  LineJob(const LineJob&) = delete;
  LineJob& operator=(const LineJob&) = delete;
  virtual ~LineJob() = default;
  virtual void run(mtp::Session& session) = 0;

 private:
  friend class RequestLine;
  // Under the line's mutex.
  bool started_ = false;
  bool finished_ = false;
  bool abandoned_ = false;  // its caller stopped waiting: not run when not yet started
  std::optional<TimePoint> deadline_;  // none when start + 30 s would overflow the clock
  TimePoint completed_at_{};
};

class RequestLine {
 public:
  RequestLine(std::shared_ptr<SessionAccess> access, std::shared_ptr<Clock> clock);
  // Ends the line's thread once it is idle; a thread the device holds in a request is let
  // go and ends when that request returns.
  ~RequestLine();
  RequestLine(const RequestLine&) = delete;
  RequestLine& operator=(const RequestLine&) = delete;

  // Runs `job` on the line and waits for it under the deadline. Success: it finished by
  // its deadline and its result may be read. TimedOut: its deadline passed first (for a
  // job queued behind a request that passed its own deadline, 30 s from that moment or
  // from its queueing, whichever is later). An I/O error when the line's thread cannot be
  // started (a process or thread limit); the job is then not run.
  Status run(const std::shared_ptr<LineJob>& job);
  // The session has ended: the jobs that have not started fail at once with Disconnected.
  void end();

 private:
  struct State {
    std::mutex mu;
    std::condition_variable_any cv;
    std::deque<std::shared_ptr<LineJob>> queue;
    std::shared_ptr<LineJob> current;  // taken by the thread, until it ends
    std::uint64_t moves = 0;           // each start and end of a job, for waiters watching the line
    bool stopping = false;
    bool ended = false;  // the session ended
  };
  static void serve(const std::shared_ptr<State>& state, const std::shared_ptr<SessionAccess>& access,
                    const std::shared_ptr<Clock>& clock);

  std::shared_ptr<SessionAccess> access_;
  std::shared_ptr<Clock> clock_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::thread thread_;  // under state_->mu
};

}  // namespace porvale::engine
