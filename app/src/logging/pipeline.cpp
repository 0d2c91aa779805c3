#include "logging/pipeline.hpp"

#include "logging/line_format.hpp"
#include "logging/log_targets.hpp"

namespace porvale::app::logging {

LogPipeline build_log_pipeline(LogPipelineOptions options) {
  LogSink sink(options.paths ? std::move(*options.paths) : LogPaths::without_session(), std::move(options.opener));
  // A failed file write is dropped here: the line is already in the ring and was sent.
  auto [writer, guard] = start_log_writer([sink](const std::string& line) { (void)sink.write(line); },
                                          options.queue_capacity);
  auto setting = read_log_setting(options.porvale_log);
  // Said once, as the first line, whatever the filter lets through: otherwise a mistyped
  // value just looks like a quiet log.
  if (setting.notice) {
    engine::LogEvent said{engine::Level::Warn, std::string(kAppTarget), std::move(*setting.notice),
                          {{"value", *options.porvale_log}}};
    (void)writer.write(format_line(said, options.clock->now()));
  }
  auto filter = std::make_shared<FilterHandle>(std::move(setting.filter));
  LogControl control{std::weak_ptr<FilterHandle>(filter), setting.detail};
  auto logger = std::make_shared<StructuredLogger>(filter, std::move(writer), std::move(options.clock));
  return LogPipeline{std::move(logger), std::move(sink), std::move(guard), std::move(control)};
}

}  // namespace porvale::app::logging
