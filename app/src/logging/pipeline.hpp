// The log pipeline the program builds at start, before anything logs: the LogSink
// (no app handle, empty ring, Off), the non-blocking writer in front of it, the first
// filter from PORVALE_LOG behind its reload handle, and the logger on top.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "logging/log_control.hpp"
#include "logging/log_sink.hpp"
#include "logging/log_writer.hpp"
#include "logging/logger.hpp"
#include "logging/porvale_log.hpp"
#include "logging/wall_clock.hpp"

namespace porvale::app::logging {

struct LogPipelineOptions {
  // The value of PORVALE_LOG (nothing when unset); read from the environment by default.
  std::optional<std::string> porvale_log = read_porvale_log();
  std::shared_ptr<WallClock> clock = system_wall_clock();
  // Where the sink's files go (the frame makes the session log in its temporary folder);
  // without them there is no session log.
  std::optional<LogPaths> paths;
  LogFileOpener opener = open_log_file;
  std::size_t queue_capacity = kLogQueueCapacity;
};

struct LogPipeline {
  std::shared_ptr<StructuredLogger> logger;  // hand this to every module as engine::Logger
  LogSink sink;                              // managed state "sink"
  LogWriterGuard guard;                      // keep alive for the life of the process
  LogControl control;                        // the menu's reload handle, with its first detail
};

LogPipeline build_log_pipeline(LogPipelineOptions options = {});

}  // namespace porvale::app::logging
