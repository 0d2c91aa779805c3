/*
 * Measures bracket depth with a flat scan, so parse_limited_json can refuse deep nesting before
 * the parser runs; parser exceptions come back as clipped error texts.
 */
#include "shell/input_limits.hpp"

#include <fmt/format.h>

namespace porvale::app::shell {

std::size_t json_depth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      // The character after a backslash is skipped, so an escaped quote does not end the string.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > deepest) deepest = depth;
        // With limit 64, the 65th open bracket returns 65 at once and the rest stays unread.
        if (deepest > limit) return deepest;
        break;
      case ']':
      case '}':
        // A stray closer at depth 0 is ignored; decrementing would wrap the unsigned count.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return deepest;
}

tl::expected<Json, std::string> parse_limited_json(std::string_view text) {
  if (json_depth(text) > kMaxJsonDepth)
    return tl::unexpected(fmt::format("the JSON text nests deeper than {} levels", kMaxJsonDepth));
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    // The parser quotes the token it stopped on, which may be the whole of a huge value.
    return tl::unexpected(clip_for_echo(e.what()));
  }
}

}  // namespace porvale::app::shell
