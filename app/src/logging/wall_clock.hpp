// The wall clock that stamps log lines. Log lines carry UTC time, so this is the
// system's calendar clock, not the monotonic one; tests inject a fixed time.
#pragma once

#include <chrono>
#include <memory>

namespace porvale::app::logging {

using WallTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

class WallClock {
 public:
  virtual ~WallClock() = default;
  [[nodiscard]] virtual WallTime now() const = 0;
};

class SystemWallClock final : public WallClock {
 public:
  [[nodiscard]] WallTime now() const override {
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
  }
};

// Always answers the time it was given (tests).
class FixedWallClock final : public WallClock {
 public:
  explicit FixedWallClock(WallTime t) : t_(t) {}
  [[nodiscard]] WallTime now() const override { return t_; }

 private:
  WallTime t_;
};

inline std::shared_ptr<WallClock> system_wall_clock() { return std::make_shared<SystemWallClock>(); }

}  // namespace porvale::app::logging
