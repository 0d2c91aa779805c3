#include "logging/filter.hpp"

#include <algorithm>
#include <cctype>

namespace porvale::app::logging {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Targets are module paths: letters, digits, '_', '-', '.' and "::" separators.
bool valid_target(std::string_view t) {
  if (t.empty()) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const auto c = static_cast<unsigned char>(t[i]);
    if (std::isalnum(c) || c == '_' || c == '-' || c == '.') continue;
    if (c == ':' && i + 1 < t.size() && t[i + 1] == ':') {
      ++i;
      continue;
    }
    return false;
  }
  return true;
}

std::optional<Directive> parse_directive(std::string_view text) {
  const auto eq = text.find('=');
  if (eq == std::string_view::npos) {
    if (auto level = parse_level_filter(text)) return Directive{std::nullopt, *level};
    if (valid_target(text)) return Directive{std::string(text), LevelFilter::Trace};
    return std::nullopt;
  }
  const auto target = trim(text.substr(0, eq));
  const auto level = parse_level_filter(trim(text.substr(eq + 1)));
  if (!level || !valid_target(target)) return std::nullopt;
  return Directive{std::string(target), *level};
}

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
  for (auto it = directives_.rbegin(); it != directives_.rend(); ++it) {
    const bool seen = std::any_of(unique.begin(), unique.end(), [&](const Directive& d) { return d.target == it->target; });
    if (!seen) unique.push_back(*it);
  }
  std::reverse(unique.begin(), unique.end());
  std::stable_sort(unique.begin(), unique.end(),
                   [](const Directive& a, const Directive& b) { return specificity(a) > specificity(b); });
  directives_ = std::move(unique);
  for (const auto& d : directives_) max_level_ = std::max(max_level_, d.level);
}

std::optional<Filter> Filter::parse(std::string_view text) {
  std::vector<Directive> directives;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const auto part = trim(text.substr(start, comma - start));
    if (!part.empty()) {
      auto d = parse_directive(part);
      if (!d) return std::nullopt;
      directives.push_back(std::move(*d));
    }
    start = comma + 1;
  }
  if (directives.empty()) return std::nullopt;
  return Filter(std::move(directives));
}

bool Filter::enabled(engine::Level level, std::string_view target) const {
  for (const auto& d : directives_) {
    if (!d.target || target.starts_with(*d.target)) return static_cast<int>(level) <= static_cast<int>(d.level);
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
