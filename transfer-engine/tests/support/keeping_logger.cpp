/*
 * Events from any thread go into one vector under a mutex, and the queries filter a copy taken
 * under that lock, so logging can go on while a test reads.
 */
#include "porvale/testing/keeping_logger.hpp"

namespace porvale::testing {

void KeepingLogger::log(engine::LogEvent event) {
  std::lock_guard lk(mu_);
  events_.push_back(std::move(event));
}

std::vector<engine::LogEvent> KeepingLogger::events() const {
  std::lock_guard lk(mu_);
  return events_;
}

std::vector<std::string> KeepingLogger::messages(engine::Level level) const {
  std::vector<std::string> out;
  // Events without a message are skipped; the others keep their logging order.
  for (const auto& e : events())
    if (e.level == level && e.message) out.push_back(*e.message);
  return out;
}

std::size_t KeepingLogger::count_containing(engine::Level level, std::string_view text) const {
  std::size_t n = 0;
  // Counts messages, not occurrences: a text found twice in one message adds one.
  for (const auto& m : messages(level))
    if (m.find(text) != std::string::npos) ++n;
  return n;
}

std::vector<engine::LogEvent> KeepingLogger::named(std::string_view message) const {
  std::vector<engine::LogEvent> out;
  for (const auto& e : events())
    if (e.message && *e.message == message) out.push_back(e);
  return out;
}

}  // namespace porvale::testing
