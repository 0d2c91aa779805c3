// A logger for tests that keeps every event, whatever its level or target, so a test can
// ask which lines were written.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "porvale/engine/log.hpp"

namespace porvale::testing {

class KeepingLogger final : public engine::Logger {
 public:
  [[nodiscard]] bool enabled(engine::Level, std::string_view) const override { return true; }
  void log(engine::LogEvent event) override;

  [[nodiscard]] std::vector<engine::LogEvent> events() const;
  // The messages logged at `level`, in order.
  [[nodiscard]] std::vector<std::string> messages(engine::Level level) const;
  // How many messages at `level` contain `text`.
  [[nodiscard]] std::size_t count_containing(engine::Level level, std::string_view text) const;
  // The events whose message is exactly `message`, in the order they were logged.
  [[nodiscard]] std::vector<engine::LogEvent> named(std::string_view message) const;
  [[nodiscard]] std::size_t count(std::string_view message) const { return named(message).size(); }

 private:
  mutable std::mutex mu_;
  std::vector<engine::LogEvent> events_;
};

}  // namespace porvale::testing
