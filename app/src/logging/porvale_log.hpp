// How PORVALE_LOG is read, once at start and in one place: the first filter, the first
// state of the menu's "Detailed" and the words the log's first line says about the value.
// Each comma-separated directive (a level, a target, or target=level; letter case aside)
// that names a level and a target the program knows is taken; every other one is left
// out and named, and a value of which nothing is taken gives the "info" filter.
#pragma once

#include <optional>
#include <string>

#include "logging/filter.hpp"
#include "logging/log_control.hpp"

namespace porvale::app::logging {

struct LogSetting {
  Filter filter{LevelFilter::Info};
  // Detailed when the first filter lets debug lines through.
  LogDetail detail = LogDetail::Normal;
  // What of the value was not taken, for the log's first line (none when all was).
  std::optional<std::string> notice;
};

// PORVALE_LOG, when set (raw bytes, possibly not UTF-8).
std::optional<std::string> read_porvale_log();
LogSetting read_log_setting(const std::optional<std::string>& porvale_log);

}  // namespace porvale::app::logging
