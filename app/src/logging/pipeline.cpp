#include "logging/pipeline.hpp"

#include <fmt/format.h>

namespace porvale::app::logging {

LogPipeline build_log_pipeline(LogPipelineOptions options) {
  LogSink sink(options.paths ? std::move(*options.paths) : LogPaths::without_session(), std::move(options.opener));
  // A failed file write is dropped here: the line is already in the ring and was sent.
  auto [writer, guard] = start_log_writer([sink](const std::string& line) { (void)sink.write(line); },
                                          options.queue_capacity);
  auto filter = std::make_shared<FilterHandle>(initial_filter(options.porvale_log));
  LogControl control{std::weak_ptr<FilterHandle>(filter)};
  auto logger = std::make_shared<StructuredLogger>(filter, std::move(writer), std::move(options.clock));
  // Said once, as the first line: otherwise a mistyped value just looks like a quiet log.
  if (porvale_log_ignored(options.porvale_log))
    engine::log(*logger, engine::Level::Warn, "app_lib",
                fmt::format("PORVALE_LOG is ignored: it is not a comma-separated list of levels (off, error, warn, info, "
                            "debug, trace) or target=level directives, so the log shows {} lines",
                            filter->current().to_string()),
                {{"value", *options.porvale_log}});
  return LogPipeline{std::move(logger), std::move(sink), std::move(guard), std::move(control),
                     detailed_logging_from(options.porvale_log)};
}

}  // namespace porvale::app::logging
