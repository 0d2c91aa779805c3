// The live filter: FilterHandle holds the filter the logger consults on every event,
// LogControl is the reload handle the menu uses to swap it (LogDetail), and the rule
// that picks the first filter from PORVALE_LOG.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "logging/filter.hpp"
#include "porvale/engine/error.hpp"

namespace porvale::app::logging {

// The filter in force. Readers never lock: a swap publishes a new immutable filter and
// keeps the old ones alive (swaps are rare: a menu click each).
class FilterHandle {
 public:
  explicit FilterHandle(Filter initial);
  FilterHandle(const FilterHandle&) = delete;
  FilterHandle& operator=(const FilterHandle&) = delete;

  [[nodiscard]] bool enabled(engine::Level level, std::string_view target) const;
  [[nodiscard]] LevelFilter max_level() const;
  [[nodiscard]] Filter current() const;
  void reload(Filter filter);

 private:
  std::mutex swap_mu_;
  std::deque<Filter> filters_;  // every filter ever installed; the last is current
  std::atomic<const Filter*> current_;
  std::atomic<int> max_level_;
};

// The reload handle: refers to the filter without owning it.
class LogControl {
 public:
  LogControl() = default;
  explicit LogControl(std::weak_ptr<FilterHandle> handle) : handle_(std::move(handle)) {}
  // Swaps the filter in; fails with "subscriber no longer exists" once the pipeline is gone.
  [[nodiscard]] engine::Status reload(Filter filter) const;
  // The filter in force, when the pipeline still exists.
  [[nodiscard]] std::optional<Filter> current() const;

 private:
  std::weak_ptr<FilterHandle> handle_;
};

enum class LogDetail : unsigned char { Normal = 0, Detailed = 1 };

// "Normal" / "Detailed".
std::string_view fmt_log_detail(LogDetail detail);
// The filter directive of a detail: "info" for Normal, "debug" for Detailed.
std::string_view log_detail_directive(LogDetail detail);
// Swaps in the filter of `detail`; the directives that came from PORVALE_LOG are gone.
[[nodiscard]] engine::Status set_log_detail(const LogControl& control, LogDetail detail);

// PORVALE_LOG, when set (raw bytes, possibly not UTF-8).
std::optional<std::string> read_porvale_log();
// True when the value is set, valid UTF-8 and contains "debug" or "trace".
bool detailed_logging_from(const std::optional<std::string>& porvale_log);
bool detailed_logging_from_env();
// The first filter: the directives of the value when set, UTF-8 and valid; else "debug"
// when detailed_logging_from says so, else "info".
Filter initial_filter(const std::optional<std::string>& porvale_log);
// Whether initial_filter passed over a value that was given: set, not empty, and either not
// UTF-8 or not a list of valid directives.
bool porvale_log_ignored(const std::optional<std::string>& porvale_log);

}  // namespace porvale::app::logging
