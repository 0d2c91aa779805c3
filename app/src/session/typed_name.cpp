#include "session/typed_name.hpp"

#include <array>

#include "porvale/engine/names.hpp"

namespace porvale::app::session {
namespace {

// The UTF-8 forms of the White_Space characters. UTF-8 synchronises itself, so a match
// at either end of a valid text is always a whole character.
constexpr std::array<std::string_view, 25> kWhiteSpace{
    "\x09", "\x0A", "\x0B", "\x0C", "\x0D", "\x20",
    "\xC2\x85",                                     // U+0085
    "\xC2\xA0",                                     // U+00A0
    "\xE1\x9A\x80",                                 // U+1680
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",  // U+2000-200A
    "\xE2\x80\xA8", "\xE2\x80\xA9",                 // U+2028, U+2029
    "\xE2\x80\xAF",                                 // U+202F
    "\xE2\x81\x9F",                                 // U+205F
    "\xE3\x80\x80",                                 // U+3000
};

std::size_t leading(std::string_view text) {
  for (auto ws : kWhiteSpace)
    if (text.starts_with(ws)) return ws.size();
  return 0;
}

std::size_t trailing(std::string_view text) {
  for (auto ws : kWhiteSpace)
    if (text.ends_with(ws)) return ws.size();
  return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (std::size_t n = leading(text)) text.remove_prefix(n);
  while (std::size_t n = trailing(text)) text.remove_suffix(n);
  return text;
}

std::optional<std::string> typed_name(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  return engine::sanitize_filename(trimmed);
}

}  // namespace porvale::app::session
