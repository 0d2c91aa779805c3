// A logger for tests that keeps every event, whatever its level or target, so a test can
// ask which lines were written.
#pragma once

#include <cstddef>
#include <mutex>
#include <string_view>
#include <vector>

#include "porvale/engine/log.hpp"

namespace porvale::app::testing {

class KeepingLogger final : public engine::Logger {
 public:
  [[nodiscard]] bool enabled(engine::Level, std::string_view) const override { return true; }
  void log(engine::LogEvent event) override {
    std::lock_guard lk(mu_);
    events_.push_back(std::move(event));
  }
  // The events whose message is exactly `message`, in the order they were logged.
  [[nodiscard]] std::vector<engine::LogEvent> named(std::string_view message) const {
    std::lock_guard lk(mu_);
    std::vector<engine::LogEvent> out;
    for (const auto& e : events_)
      if (e.message && *e.message == message) out.push_back(e);
    return out;
  }
  [[nodiscard]] std::size_t count(std::string_view message) const { return named(message).size(); }

 private:
  mutable std::mutex mu_;
  std::vector<engine::LogEvent> events_;
};

}  // namespace porvale::app::testing
