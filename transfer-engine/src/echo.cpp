#include "porvale/engine/echo.hpp"

#include <fmt/format.h>

namespace porvale::engine {

std::string clip_for_echo(std::string_view text, std::size_t max) {
  if (text.size() <= max) return std::string(text);
  std::size_t n = max;
  // Back off over continuation bytes so the cut falls before a sequence's first byte.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return fmt::format("{}… ({} bytes)", text.substr(0, n), text.size());
}

}  // namespace porvale::engine
