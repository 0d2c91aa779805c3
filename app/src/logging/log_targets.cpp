#include "logging/log_targets.hpp"

#include <algorithm>
#include <cctype>

namespace porvale::app::logging {

bool same_target(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool target_covers(std::string_view directive_target, std::string_view event_target) {
  return event_target.size() >= directive_target.size() &&
         same_target(event_target.substr(0, directive_target.size()), directive_target);
}

bool is_log_target(std::string_view target) {
  return std::any_of(std::begin(kLogTargets), std::end(kLogTargets), [&](std::string_view known) {
    if (!target_covers(target, known)) return false;
    const auto rest = known.substr(target.size());
    return rest.empty() || rest.starts_with("::");
  });
}

}  // namespace porvale::app::logging
