/*
 * Swaps the logging filter while other threads keep testing events against it. A swap stores the
 * new filter beside the old ones, then publishes a pointer and a cached maximum level, which
 * enabled() reads without the mutex. LogControl reaches the handle through a weak pointer, so it
 * cannot keep it alive, and set_log_detail goes through that same path.
 */
#include "logging/log_control.hpp"

namespace porvale::app::logging {

FilterHandle::FilterHandle(Filter initial) {
  filters_.push_back(std::move(initial));
  current_.store(&filters_.back(), std::memory_order_release);
  max_level_.store(static_cast<int>(filters_.back().max_level()), std::memory_order_release);
}

bool FilterHandle::enabled(engine::Level level, std::string_view target) const {
  // Cheap rejection first: most events below the most verbose directive never look further.
  if (static_cast<int>(level) > max_level_.load(std::memory_order_relaxed)) return false;
  // The two loads are independent, so during a swap one may be old and the other new; an event
  // passes only if both tests admit it.
  return current_.load(std::memory_order_acquire)->enabled(level, target);
}

LevelFilter FilterHandle::max_level() const {
  return static_cast<LevelFilter>(max_level_.load(std::memory_order_acquire));
}

Filter FilterHandle::current() const { return *current_.load(std::memory_order_acquire); }

void FilterHandle::reload(Filter filter) {
  // Serialises writers only. No filter is removed, so a pointer loaded before the swap stays valid
  // for the handle's lifetime.
  std::lock_guard lk(swap_mu_);
  filters_.push_back(std::move(filter));  // deque: earlier elements stay where they are
  const Filter* now = &filters_.back();
  current_.store(now, std::memory_order_release);
  max_level_.store(static_cast<int>(now->max_level()), std::memory_order_release);
}

engine::Status LogControl::reload(Filter filter) const {
  // The locked pointer keeps the handle alive until the swap has finished.
  auto handle = handle_.lock();
  if (!handle) return engine::fail(engine::EngineError::other("subscriber no longer exists"));
  handle->reload(std::move(filter));
  return {};
}

std::optional<Filter> LogControl::current() const {
  auto handle = handle_.lock();
  if (!handle) return std::nullopt;
  return handle->current();
}

std::string_view fmt_log_detail(LogDetail detail) {
  return detail == LogDetail::Detailed ? "Detailed" : "Normal";
}

std::string_view log_detail_directive(LogDetail detail) {
  return detail == LogDetail::Detailed ? "debug" : "info";
}

engine::Status set_log_detail(const LogControl& control, LogDetail detail) {
  return control.reload(Filter(detail == LogDetail::Detailed ? LevelFilter::Debug : LevelFilter::Info));
}

}  // namespace porvale::app::logging
