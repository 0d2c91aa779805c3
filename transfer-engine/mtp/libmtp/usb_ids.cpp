/*
 * Packs a bus number and port path into one integer and decodes USB string descriptors to UTF-8,
 * keeping no state between calls.
 */
#include "usb_ids.hpp"

#include <algorithm>

#include "porvale/engine/utf8.hpp"

namespace porvale::mtp::libmtp_detail {
namespace {

constexpr std::uint8_t kStringDescriptor = 0x03;

}  // namespace

std::uint64_t pack_location_id(std::uint8_t bus, std::span<const std::uint8_t> ports) {
  std::uint64_t id = static_cast<std::uint64_t>(bus) << 40;
  for (std::size_t level = 0; level < ports.size(); ++level) {
    if (level < 5) {
      // The shift runs from 32 at level 0 down to 0 at level 4; a sixth level would wrap the
      // unsigned shift count.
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
  // A bLength of 0 or 1 does not even cover the two header bytes.
  if (end < 2) return std::nullopt;
  std::string out;
  std::size_t i = 2;
  const auto unit = [&](std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at] | (bytes[at + 1] << 8));
  };
  // Both bytes of a unit must lie before end, so an odd last byte is dropped.
  while (i + 1 < end) {
    std::uint32_t u = unit(i);
    i += 2;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < end) {
        const std::uint32_t low = unit(i);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          i += 2;
          // 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
          engine::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
          continue;
        }
      }
      // The unit after an unpaired high surrogate is not consumed, so it is decoded on its own in
      // the next round.
      engine::append_utf8(out, engine::kReplacementCharacter);
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      engine::append_utf8(out, engine::kReplacementCharacter);
    } else {
      engine::append_utf8(out, u);
    }
  }
  return out;
}

}  // namespace porvale::mtp::libmtp_detail
