// The level filter: a list of directives, each a bare level ("warn"), a target
// ("app_lib", every level) or "target=level", separated by commas. Parsing is strict:
// one invalid directive and the whole list does not parse.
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
  // The directives of `text`, or nothing when any directive is invalid or there is none.
  static std::optional<Filter> parse(std::string_view text);

  // An event passes when the most specific directive whose target is a prefix of the
  // event's target allows its level; with no matching directive it does not pass.
  [[nodiscard]] bool enabled(engine::Level level, std::string_view target) const;
  // The most verbose level any directive lets through.
  [[nodiscard]] LevelFilter max_level() const { return max_level_; }
  [[nodiscard]] const std::vector<Directive>& directives() const { return directives_; }
  // The directives written back as text ("warn", "app_lib=debug,info").
  [[nodiscard]] std::string to_string() const;

  friend bool operator==(const Filter& a, const Filter& b) { return a.directives_ == b.directives_; }

 private:
  explicit Filter(std::vector<Directive> directives);
  std::vector<Directive> directives_;  // most specific (longest target) first
  LevelFilter max_level_ = LevelFilter::Off;
};

// "off", "error", "warn", "info", "debug", "trace" (any case).
std::optional<LevelFilter> parse_level_filter(std::string_view text);
std::string_view level_filter_name(LevelFilter level);

}  // namespace porvale::app::logging
