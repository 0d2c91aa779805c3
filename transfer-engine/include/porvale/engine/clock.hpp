// The injectable monotonic clock every timing rule runs on (retry back-off, progress
// pacing, stall reports, probe period, request deadlines). SystemClock is the real one;
// ManualClock (tests) only moves when told to, or when a sleeper advances it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

namespace porvale::engine {

using Duration = std::chrono::nanoseconds;
using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;

class Clock {
 public:
  virtual ~Clock() = default;
  [[nodiscard]] virtual TimePoint now() const = 0;
  // Sleeps for d; returns early (false) when the stop token is triggered.
  virtual bool sleep_for(Duration d, std::stop_token stop = {}) = 0;
  // Waits on cv (with lk held) until pred() holds or the clock reaches deadline.
  // Returns pred() as last evaluated. pred is checked first on every wake-up.
  virtual bool wait_until(std::unique_lock<std::mutex>& lk, std::condition_variable_any& cv,
                          TimePoint deadline, const std::function<bool()>& pred) = 0;
};

class SystemClock final : public Clock {
 public:
  [[nodiscard]] TimePoint now() const override;
  bool sleep_for(Duration d, std::stop_token stop = {}) override;
  bool wait_until(std::unique_lock<std::mutex>& lk, std::condition_variable_any& cv, TimePoint deadline,
                  const std::function<bool()>& pred) override;
};

// The process's real clock (a stateless singleton; holding it is not shared state).
std::shared_ptr<Clock> system_clock();

// Virtual time for tests. sleep_for advances virtual time by d at once (so code that
// sleeps runs in no real time) and wakes every waiter whose deadline has come;
// advance() moves time from the test. Waiters block until their deadline is reached
// in virtual time, or pred() holds.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(TimePoint start = TimePoint{});
  [[nodiscard]] TimePoint now() const override;
  bool sleep_for(Duration d, std::stop_token stop = {}) override;
  bool wait_until(std::unique_lock<std::mutex>& lk, std::condition_variable_any& cv, TimePoint deadline,
                  const std::function<bool()>& pred) override;
  void advance(Duration d);
  // Total virtual time spent in sleep_for (for asserting back-off schedules).
  [[nodiscard]] Duration slept() const;
  // How many callers are in wait_until now, so a test can step in once they wait.
  [[nodiscard]] std::size_t waiting() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Whole milliseconds since `from`, truncated.
inline std::uint64_t whole_ms(Duration d) {
  return d.count() <= 0 ? 0 : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

}  // namespace porvale::engine
