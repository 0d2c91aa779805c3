/*
 * Returns text of up to max bytes whole, and longer text as a prefix, an ellipsis and its full
 * byte count.
 */
#include "porvale/engine/clipped_value.hpp"

#include <fmt/format.h>

#include "porvale/engine/utf8.hpp"

namespace porvale::engine {

std::string clip_for_echo(std::string_view text, std::size_t max) {
  if (text.size() <= max) return std::string(text);
  return fmt::format("{}… ({} bytes)", utf8_prefix(text, max), text.size());
}

}  // namespace porvale::engine
