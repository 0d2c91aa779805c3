/*
 * Copies a line through while replacing the values that follow certain keys with a hash. redact()
 * alternates between finding the next key and finding where its value ends, and resumes after the
 * value, so a key inside a value is hidden along with it. The hash has no salt or state, which
 * makes equal bytes give equal marks across lines and exports.
 */
#include "logging/redact.hpp"

#include <array>

#include <fmt/format.h>

namespace porvale::app::logging {

namespace {

constexpr std::array<std::string_view, 5> kKeys = {"file=", "path=", "dest=", "folder=", "detail="};

// The position just after the earliest "key=" at or after `from`, or npos.
std::size_t find_key(std::string_view line, std::size_t from) {
  std::size_t best = std::string_view::npos;
  std::size_t best_end = std::string_view::npos;
  for (const auto key : kKeys) {
    const auto at = line.find(key, from);
    // npos is the largest size_t, so a key that is not found never replaces the best one.
    if (at < best) {
      best = at;
      best_end = at + key.size();
    }
  }
  return best_end;
}

}  // namespace

bool is_field_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
}

std::uint64_t fnv1a64(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    // Without the cast, a byte above 0x7F would be sign-extended where char is signed and change
    // the upper bits of the hash.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

std::string redacted_value(std::string_view value) { return fmt::format("#{:08x}", fnv1a64(value)); }

// Lets an unquoted value contain spaces. In "path=my file size=3" with begin 5, the space at 7 is
// followed by "file" but no =, so the value goes on to the space at 12, before "size=".
std::size_t redact_value_end(std::string_view line, std::size_t begin) {
  for (auto space = line.find(' ', begin); space != std::string_view::npos; space = line.find(' ', space + 1)) {
    std::size_t i = space + 1;
    while (i < line.size() && is_field_name_char(line[i])) ++i;
    if (i > space + 1 && i < line.size() && line[i] == '=') return space;
  }
  return line.size();
}

std::string redact(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  std::size_t pos = 0;
  for (;;) {
    const auto value_begin = find_key(line, pos);
    if (value_begin == std::string_view::npos) {
      out.append(line.substr(pos));
      return out;
    }
    out.append(line.substr(pos, value_begin - pos));
    std::string_view value;
    if (value_begin < line.size() && line[value_begin] == '"') {
      std::size_t i = value_begin + 1;
      while (i < line.size() && line[i] != '"') i += line[i] == '\\' ? 2 : 1;
      // A backslash at the very end moves i one past the line, hence the min. The value is hashed
      // with its escapes as written and without its quotes.
      const std::size_t close = std::min(i, line.size());
      value = line.substr(value_begin + 1, close - (value_begin + 1));
      pos = close < line.size() ? close + 1 : line.size();
    } else {
      const auto end = redact_value_end(line, value_begin);
      value = line.substr(value_begin, end - value_begin);
      pos = end;
    }
    out += redacted_value(value);
  }
}

std::vector<std::string> redact_log_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto lf = text.find('\n', start);
    std::string_view line;
    if (lf == std::string_view::npos) {
      line = text.substr(start);
      start = text.size();
    } else {
      line = text.substr(start, lf - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      start = lf + 1;
    }
    lines.push_back(redact(line));
  }
  return lines;
}

}  // namespace porvale::app::logging
