#include "usb_ids.hpp"

#include <algorithm>

namespace porvale::mtp::libmtp_detail {
namespace {

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

constexpr std::uint32_t kReplacement = 0xFFFD;
constexpr std::uint8_t kStringDescriptor = 0x03;

}  // namespace

std::uint64_t pack_location_id(std::uint8_t bus, std::span<const std::uint8_t> ports) {
  std::uint64_t id = static_cast<std::uint64_t>(bus) << 40;
  for (std::size_t level = 0; level < ports.size(); ++level) {
    if (level < 5) {
      id |= static_cast<std::uint64_t>(ports[level]) << (32 - 8 * level);
    } else {
      id ^= ports[level];
    }
  }
  return id;
}

std::optional<std::string> decode_string_descriptor(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 2 || bytes[1] != kStringDescriptor) return std::nullopt;
  // bLength bounds the text; a short read bounds it too.
  std::size_t end = std::min<std::size_t>(bytes[0], bytes.size());
  if (end < 2) return std::nullopt;
  std::string out;
  std::size_t i = 2;
  const auto unit = [&](std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at] | (bytes[at + 1] << 8));
  };
  while (i + 1 < end) {
    std::uint32_t u = unit(i);
    i += 2;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < end) {
        const std::uint32_t low = unit(i);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          i += 2;
          append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
          continue;
        }
      }
      append_utf8(out, kReplacement);
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

}  // namespace porvale::mtp::libmtp_detail
