/*
 * Decides whether a log event passes, from a list of per-target and bare levels. The constructor
 * does the ordering work once: it drops overridden duplicates, sorts the longest targets to the
 * front and records the highest level. enabled can then stop at the first directive that covers
 * the event, and to_string writes the list in that sorted order, not the order it was given in.
 */
#include "logging/filter.hpp"

#include <algorithm>
#include <cctype>

#include "logging/log_targets.hpp"

namespace porvale::app::logging {

namespace {

// The added 1 keeps a directive with an empty target ahead of a bare one, which counts as 0.
std::size_t specificity(const Directive& d) { return d.target ? d.target->size() + 1 : 0; }

}  // namespace

std::optional<LevelFilter> parse_level_filter(std::string_view text) {
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static constexpr std::pair<std::string_view, LevelFilter> kNames[] = {
      {"off", LevelFilter::Off},   {"error", LevelFilter::Error}, {"warn", LevelFilter::Warn},
      {"info", LevelFilter::Info}, {"debug", LevelFilter::Debug}, {"trace", LevelFilter::Trace},
  };
  for (const auto& [name, level] : kNames) {
    if (lower == name) return level;
  }
  return std::nullopt;
}

std::string_view level_filter_name(LevelFilter level) {
  switch (level) {
    case LevelFilter::Off: return "off";
    case LevelFilter::Error: return "error";
    case LevelFilter::Warn: return "warn";
    case LevelFilter::Info: return "info";
    case LevelFilter::Debug: return "debug";
    case LevelFilter::Trace: return "trace";
  }
  return "off";
}

Filter::Filter(LevelFilter level) : Filter(std::vector<Directive>{Directive{std::nullopt, level}}) {}

Filter::Filter(std::vector<Directive> directives) : directives_(std::move(directives)) {
  // Most specific first; a later directive for the same target replaces an earlier one.
  std::vector<Directive> unique;
  // Walking backwards makes the last of several duplicates the one that is kept. For warn,
  // app_lib=debug, info the walk keeps info and app_lib=debug and skips warn; after the reversal
  // and the sort (7 + 1 = 8 against 0) the list is app_lib=debug, info.
  for (auto it = directives_.rbegin(); it != directives_.rend(); ++it) {
    const bool seen = std::any_of(unique.begin(), unique.end(), [&](const Directive& d) {
      if (!d.target || !it->target) return !d.target && !it->target;
      return same_target(*d.target, *it->target);
    });
    if (!seen) unique.push_back(*it);
  }
  std::reverse(unique.begin(), unique.end());
  std::stable_sort(unique.begin(), unique.end(),
                   [](const Directive& a, const Directive& b) { return specificity(a) > specificity(b); });
  directives_ = std::move(unique);
  for (const auto& d : directives_) max_level_ = std::max(max_level_, d.level);
}

bool Filter::enabled(engine::Level level, std::string_view target) const {
  for (const auto& d : directives_) {
    if (d.target && !target_covers(*d.target, target)) continue;
    LevelFilter allowed = d.level;
    // libusb reports its polling of the bus at debug several times a second: a bare level
    // lets it say up to info, and only a directive naming libusb lets more through.
    if (!d.target && same_target(target, kLibusbTarget)) allowed = std::min(allowed, LevelFilter::Info);
    // The first covering directive decides, even when a later one would allow more. Comparing the
    // numbers works only while engine::Level counts its levels as LevelFilter does.
    return static_cast<int>(level) <= static_cast<int>(allowed);
  }
  return false;
}

std::string Filter::to_string() const {
  std::string out;
  for (const auto& d : directives_) {
    if (!out.empty()) out += ',';
    if (d.target) {
      out += *d.target;
      out += '=';
    }
    out += level_filter_name(d.level);
  }
  return out;
}

}  // namespace porvale::app::logging
