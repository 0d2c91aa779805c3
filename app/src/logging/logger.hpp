// The program's logger: judges each event by the live filter, formats it into one line
// on the caller's thread and queues the line for the writer thread. An instance owned
// by the app (and handed to every module as engine::Logger), never a process global.
#pragma once

#include <memory>

#include "logging/log_control.hpp"
#include "logging/log_writer.hpp"
#include "logging/wall_clock.hpp"
#include "porvale/engine/log.hpp"

namespace porvale::app::logging {

class StructuredLogger final : public engine::Logger {
 public:
  StructuredLogger(std::shared_ptr<FilterHandle> filter, NonBlockingWriter writer,
                   std::shared_ptr<WallClock> clock = system_wall_clock());

  [[nodiscard]] bool enabled(engine::Level level, std::string_view target) const override;
  void log(engine::LogEvent event) override;

  [[nodiscard]] const std::shared_ptr<FilterHandle>& filter() const { return filter_; }
  [[nodiscard]] std::uint64_t dropped() const { return writer_.dropped(); }

 private:
  std::shared_ptr<FilterHandle> filter_;
  NonBlockingWriter writer_;
  std::shared_ptr<WallClock> clock_;
};

}  // namespace porvale::app::logging
