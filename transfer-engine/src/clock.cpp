#include "porvale/engine/clock.hpp"

#include <algorithm>
#include <vector>

namespace porvale::engine {

// ---- SystemClock ----

TimePoint SystemClock::now() const { return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now()); }

bool SystemClock::sleep_for(Duration d, std::stop_token stop) {
  if (stop.stop_requested()) return false;
  if (d <= Duration::zero()) return true;
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lk(mu);
  // Wakes early, returning false, when the token is triggered.
  return !cv.wait_for(lk, stop, d, [] { return false; }) && !stop.stop_requested();
}

bool SystemClock::wait_until(std::unique_lock<std::mutex>& lk, std::condition_variable_any& cv, TimePoint deadline,
                             const std::function<bool()>& pred) {
  // Waits in slices of at most an hour, so a far deadline (TimePoint::max()) cannot
  // overflow the library's own time arithmetic.
  constexpr Duration kSlice = std::chrono::hours(1);
  for (;;) {
    if (pred()) return true;
    const TimePoint t = now();
    if (t >= deadline) return pred();
    cv.wait_for(lk, std::min<Duration>(deadline - t, kSlice));
  }
}

std::shared_ptr<Clock> system_clock() {
  static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
  return clock;
}

// ---- ManualClock ----
//
// Lock order: a waiter's own mutex, then the clock's. A waiter checks the time and goes
// to sleep on its condition variable while holding the clock's mutex (through DualLock),
// and every change of time notifies the registered variables under that mutex, so a
// change can never slip in between the check and the sleep. The registry entry stays
// valid while the clock's mutex is held, because a waiter leaves it only under that mutex.

struct ManualClock::State {
  std::mutex mu;
  TimePoint now;
  Duration slept{0};
  std::vector<std::condition_variable_any*> waiters;

  // Moves time on and wakes every waiter. Call with mu held.
  void move(Duration d) {
    now += d;
    for (auto* cv : waiters) cv->notify_all();
  }
};

namespace {

// Both the waiter's lock and the clock's mutex, released and taken again as one by
// condition_variable_any.
struct DualLock {
  std::unique_lock<std::mutex>& user;
  std::mutex& clock;
  void lock() {
    user.lock();
    clock.lock();
  }
  void unlock() {
    clock.unlock();
    user.unlock();
  }
};

}  // namespace

ManualClock::ManualClock(TimePoint start) : state_(std::make_shared<State>()) { state_->now = start; }

TimePoint ManualClock::now() const {
  std::lock_guard lk(state_->mu);
  return state_->now;
}

bool ManualClock::sleep_for(Duration d, std::stop_token stop) {
  if (stop.stop_requested()) return false;
  std::lock_guard lk(state_->mu);
  if (d > Duration::zero()) {
    state_->slept += d;
    state_->move(d);
  }
  return true;
}

void ManualClock::advance(Duration d) {
  std::lock_guard lk(state_->mu);
  state_->move(d);
}

Duration ManualClock::slept() const {
  std::lock_guard lk(state_->mu);
  return state_->slept;
}

std::size_t ManualClock::waiting() const {
  std::lock_guard lk(state_->mu);
  return state_->waiters.size();
}

bool ManualClock::wait_until(std::unique_lock<std::mutex>& lk, std::condition_variable_any& cv, TimePoint deadline,
                             const std::function<bool()>& pred) {
  State& s = *state_;
  {
    std::lock_guard g(s.mu);
    s.waiters.push_back(&cv);
  }
  bool result = false;
  for (;;) {
    // pred runs under the caller's lock only, so it may read the clock itself.
    if (pred()) {
      result = true;
      break;
    }
    s.mu.lock();
    if (s.now >= deadline) {
      s.mu.unlock();
      result = pred();
      break;
    }
    DualLock both{lk, s.mu};
    cv.wait(both);
    s.mu.unlock();
  }
  std::lock_guard g(s.mu);
  s.waiters.erase(std::find(s.waiters.begin(), s.waiters.end(), &cv));
  return result;
}

}  // namespace porvale::engine
