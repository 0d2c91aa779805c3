/*
 * Decides which event targets a filter directive applies to, and lists the targets a directive can
 * name. The other matching rules rest on same_target, which ignores case; target_covers adds
 * module nesting and the GLib domains, and is_log_target applies it to the known targets.
 */
#include "logging/log_targets.hpp"

#include <algorithm>
#include <cctype>

namespace porvale::app::logging {

bool same_target(std::string_view a, std::string_view b) {
  // The size test comes first because std::equal is given no end for b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool target_covers(std::string_view directive_target, std::string_view event_target) {
  if (same_target(directive_target, event_target)) return true;
  const std::size_t n = directive_target.size();
  // The "::" test keeps to whole segments: "a" covers "a::b" but not "ab".
  if (event_target.size() > n && same_target(event_target.substr(0, n), directive_target) &&
      event_target.substr(n).starts_with("::"))
    return true;
  return same_target(directive_target, kGlibTarget) &&
         std::any_of(std::begin(kGlibDomains), std::end(kGlibDomains),
                     [&](std::string_view domain) { return same_target(domain, event_target); });
}

bool is_log_target(std::string_view target) {
  // The argument is the directive side, so an outer module of a known target also counts.
  return std::any_of(std::begin(kLogTargets), std::end(kLogTargets),
                     [&](std::string_view known) { return target_covers(target, known); });
}

std::vector<std::string_view> directive_targets() {
  std::vector<std::string_view> out;
  const auto listed = [&](std::string_view t) { return std::find(out.begin(), out.end(), t) != out.end(); };
  for (const std::string_view target : kLogTargets) {
    // Outermost first: "a" before "a::b" before "a::b::c".
    for (auto at = target.find("::"); at != std::string_view::npos; at = target.find("::", at + 2)) {
      if (!listed(target.substr(0, at))) out.push_back(target.substr(0, at));
    }
    if (!listed(target)) out.push_back(target);
  }
  return out;
}

}  // namespace porvale::app::logging
