// The live filter: FilterHandle holds the filter the logger consults on every event, and
// LogControl is the reload handle the menu uses to swap it (LogDetail).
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

enum class LogDetail : unsigned char { Normal = 0, Detailed = 1 };

// The reload handle: refers to the filter without owning it.
class LogControl {
 public:
  LogControl() = default;
  // `first_detail`: what the first filter reads as, the first state of the menu's "Detailed".
  explicit LogControl(std::weak_ptr<FilterHandle> handle, LogDetail first_detail = LogDetail::Normal)
      : handle_(std::move(handle)), first_detail_(first_detail) {}
  // Swaps the filter in; fails with "subscriber no longer exists" once the pipeline is gone.
  [[nodiscard]] engine::Status reload(Filter filter) const;
  // The filter in force, when the pipeline still exists.
  [[nodiscard]] std::optional<Filter> current() const;
  [[nodiscard]] LogDetail first_detail() const { return first_detail_; }

 private:
  std::weak_ptr<FilterHandle> handle_;
  LogDetail first_detail_ = LogDetail::Normal;
};

// "Normal" / "Detailed".
std::string_view fmt_log_detail(LogDetail detail);
// The filter directive of a detail: "info" for Normal, "debug" for Detailed.
std::string_view log_detail_directive(LogDetail detail);
// Swaps in the filter of `detail`; the directives that came from PORVALE_LOG are gone.
[[nodiscard]] engine::Status set_log_detail(const LogControl& control, LogDetail detail);

}  // namespace porvale::app::logging
