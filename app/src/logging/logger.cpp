/*
 * Puts the filter in front of the formatting, so a refused event costs neither a clock reading nor
 * a string. The time is taken on the caller's thread, before the line is queued.
 */
#include "logging/logger.hpp"

#include "logging/line_format.hpp"

namespace porvale::app::logging {

StructuredLogger::StructuredLogger(std::shared_ptr<FilterHandle> filter, NonBlockingWriter writer,
                                   std::shared_ptr<WallClock> clock)
    : filter_(std::move(filter)), writer_(std::move(writer)), clock_(std::move(clock)) {}

bool StructuredLogger::enabled(engine::Level level, std::string_view target) const {
  return filter_->enabled(level, target);
}

void StructuredLogger::log(engine::LogEvent event) {
  if (!filter_->enabled(event.level, event.target)) return;
  writer_.write(format_line(event, clock_->now()));
}

}  // namespace porvale::app::logging
