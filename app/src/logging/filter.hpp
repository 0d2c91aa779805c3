// The level filter: a list of directives, each a level for every event ("warn") or for the
// events of one target ("app_lib=debug"); PORVALE_LOG is read into one (porvale_log.hpp).
// Targets match letter case aside, as level names do.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "porvale/engine/log.hpp"

namespace porvale::app::logging {

// A level limit: Off passes nothing, Trace passes everything.
enum class LevelFilter { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

struct Directive {
  std::optional<std::string> target;  // absent: applies to every event
  LevelFilter level = LevelFilter::Trace;
  friend bool operator==(const Directive&, const Directive&) = default;
};

class Filter {
 public:
  // A filter of one bare level.
  explicit Filter(LevelFilter level);
  // A filter of these directives; a later one for the same target replaces an earlier one.
  explicit Filter(std::vector<Directive> directives);

  // An event passes when the most specific directive whose target covers the event's
  // (target_covers) allows its level; with no matching directive it does not pass. A bare
  // level lets libusb's lines through up to info.
  [[nodiscard]] bool enabled(engine::Level level, std::string_view target) const;
  // The most verbose level any directive lets through.
  [[nodiscard]] LevelFilter max_level() const { return max_level_; }
  [[nodiscard]] const std::vector<Directive>& directives() const { return directives_; }
  // The directives written back as text ("warn", "app_lib=debug,info").
  [[nodiscard]] std::string to_string() const;

  friend bool operator==(const Filter& a, const Filter& b) { return a.directives_ == b.directives_; }

 private:
  std::vector<Directive> directives_;  // most specific (longest target) first
  LevelFilter max_level_ = LevelFilter::Off;
};

// "off", "error", "warn", "info", "debug", "trace" (any case).
std::optional<LevelFilter> parse_level_filter(std::string_view text);
std::string_view level_filter_name(LevelFilter level);

}  // namespace porvale::app::logging
