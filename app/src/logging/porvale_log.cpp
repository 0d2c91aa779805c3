/*
 * Turns the text of PORVALE_LOG into a filter, a detail setting and, when something was not
 * understood, a notice. The text is cut at commas, each part goes through read_directive, and the
 * parts taken build the filter while the others are collected with their reasons. A bad part
 * therefore never stops the good ones from counting; only invalid UTF-8 rejects the value as a
 * whole.
 */
#include "logging/porvale_log.hpp"

#include <cctype>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "logging/line_format.hpp"
#include "logging/log_targets.hpp"
#include "porvale/engine/utf8.hpp"

namespace porvale::app::logging {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Quoted as a log value is: a line feed in the variable must not split the line.
std::string quoted(std::string_view text) {
  std::string out;
  append_quoted_value(out, text);
  return out;
}

// One directive: what it is read as, or why it is left out.
struct Reading {
  std::optional<Directive> taken;
  std::string why_not;
};

// Without an = the text is tried as a level first and as a target second, and a target alone gets
// Trace. With one, the split is at the first =, so "ui=debug=x" has the level text "debug=x". The
// target is stored as typed, not in the spelling of kLogTargets.
Reading read_directive(std::string_view text) {
  const auto eq = text.find('=');
  if (eq == std::string_view::npos) {
    if (auto level = parse_level_filter(text)) return {Directive{std::nullopt, *level}, {}};
    if (is_log_target(text)) return {Directive{std::string(text), LevelFilter::Trace}, {}};
    return {std::nullopt, "no level or log target of that name"};
  }
  const auto target = trim(text.substr(0, eq));
  const auto level_text = trim(text.substr(eq + 1));
  const auto level = parse_level_filter(level_text);
  const bool known = is_log_target(target);
  if (level && known) return {Directive{std::string(target), *level}, {}};
  if (!level && !known) return {std::nullopt, "no log target before the = and no level after it"};
  if (!level) return {std::nullopt, quoted(level_text) + " is no level"};
  return {std::nullopt, quoted(target) + " is no log target"};
}

std::string known_names() {
  std::string levels;
  // Counts through the enumerators as integers, so the levels from Off to Trace have to stay
  // consecutive and in that order.
  for (int l = static_cast<int>(LevelFilter::Off); l <= static_cast<int>(LevelFilter::Trace); ++l) {
    if (!levels.empty()) levels += ", ";
    levels += level_filter_name(static_cast<LevelFilter>(l));
  }
  std::string targets;
  for (const auto target : directive_targets()) {
    if (!targets.empty()) targets += ", ";
    targets += target;
  }
  return fmt::format("the levels are {}; the log targets {}", levels, targets);
}

}  // namespace

// Unset and set to nothing stay distinct here, but read_log_setting treats both as the defaults
// without a notice.
std::optional<std::string> read_porvale_log() {
  const char* value = std::getenv("PORVALE_LOG");
  if (!value) return std::nullopt;
  return std::string(value);
}

LogSetting read_log_setting(const std::optional<std::string>& porvale_log) {
  LogSetting setting;
  if (!porvale_log || porvale_log->empty()) return setting;
  if (!engine::is_valid_utf8(*porvale_log)) {
    setting.notice = "PORVALE_LOG is not UTF-8 text, so none of it is read and the log shows info lines";
    return setting;
  }
  std::vector<Directive> taken;
  std::string left_out;
  const std::string_view text = *porvale_log;
  // The last part runs to the end of the text, and start then passes size(), which ends the loop.
  // For "info,ui=debug" (13 bytes) the comma at 4 gives "info" and start 5; the second part ends
  // at 13 and start becomes 14.
  for (std::size_t start = 0; start <= text.size();) {
    auto comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const auto part = trim(text.substr(start, comma - start));
    start = comma + 1;
    if (part.empty()) continue;
    auto reading = read_directive(part);
    if (reading.taken) {
      taken.push_back(std::move(*reading.taken));
      continue;
    }
    if (!left_out.empty()) left_out += ", ";
    left_out += fmt::format("{} ({})", quoted(part), reading.why_not);
  }
  const bool any_taken = !taken.empty();
  if (any_taken) setting.filter = Filter(std::move(taken));
  // Judged on the filter in force, so a value of which nothing was taken keeps the Info filter and
  // the Normal detail.
  if (setting.filter.max_level() >= LevelFilter::Debug) setting.detail = LogDetail::Detailed;
  if (any_taken && left_out.empty()) return setting;

  // Reached when a part was left out or nothing was taken. A value such as "," has only empty
  // parts, so left_out is empty too and the notice names no culprit, just the known names.
  const std::string read_as =
      any_taken ? fmt::format("PORVALE_LOG is read as {}", quoted(setting.filter.to_string()))
                : std::string("PORVALE_LOG names no level or log target this program knows, so the log shows info lines");
  setting.notice = left_out.empty() ? fmt::format("{}: {}", read_as, known_names())
                                    : fmt::format("{}, leaving out {}: {}", read_as, left_out, known_names());
  return setting;
}

}  // namespace porvale::app::logging
