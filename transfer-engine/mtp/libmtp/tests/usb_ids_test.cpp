// Location ids, USB string descriptors, the parent each libmtp call is given, and the
// file-type translation.
#include <gtest/gtest.h>

#include <vector>

#include "../filetypes.hpp"
#include "../usb_ids.hpp"

namespace porvale::mtp::libmtp_detail {
namespace {

TEST(LocationId, PacksBusAndPortPath) {
  struct Case {
    const char* label;
    std::uint8_t bus;
    std::vector<std::uint8_t> ports;
    std::uint64_t id;
  };
  const Case cases[] = {
      {"root hub", 1, {}, 0x01'00'00'00'00'00ull},
      {"root port", 2, {3}, 0x02'03'00'00'00'00ull},
      {"behind a hub", 3, {1, 4, 2}, 0x03'01'04'02'00'00ull},
      {"five levels", 1, {1, 2, 3, 4, 5}, 0x01'01'02'03'04'05ull},
      {"seven levels fold into the last byte", 1, {1, 2, 3, 4, 5, 6, 7}, 0x01'01'02'03'04'05ull ^ 6 ^ 7},
      {"ports above 15", 9, {17, 255}, 0x09'11'FF'00'00'00ull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(pack_location_id(c.bus, c.ports), c.id);
  }
}

TEST(LocationId, NeighbouringPortsDifferAndStayExactInJavaScript) {
  const std::vector<std::uint8_t> a = {1, 2}, b = {2, 1}, deepest = {255, 255, 255, 255, 255};
  EXPECT_NE(pack_location_id(1, a), pack_location_id(1, b));
  EXPECT_NE(pack_location_id(1, a), pack_location_id(2, a));
  EXPECT_LT(pack_location_id(255, deepest), 1ull << 53);
}

std::vector<std::uint8_t> descriptor(const std::vector<std::uint16_t>& units) {
  std::vector<std::uint8_t> out = {static_cast<std::uint8_t>(2 + 2 * units.size()), 0x03};
  for (auto u : units) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return out;
}

TEST(StringDescriptor, DecodesUtf16ToUtf8) {
  struct Case {
    const char* label;
    std::vector<std::uint8_t> bytes;
    std::optional<std::string> text;
  };
  auto truncated = descriptor({'P', 'i', 'x', 'e', 'l'});
  truncated[0] = 6;  // bLength: two characters, whatever follows
  const Case cases[] = {
      {"ascii", descriptor({'P', 'i', 'x', 'e', 'l', ' ', '7'}), "Pixel 7"},
      {"empty", descriptor({}), ""},
      {"latin and cjk", descriptor({0x00DC, 0x65E5}), "\xC3\x9C\xE6\x97\xA5"},
      {"surrogate pair", descriptor({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80"},
      {"lone high surrogate", descriptor({0xD83D, 'a'}), "\xEF\xBF\xBD" "a"},
      {"lone low surrogate", descriptor({0xDE00}), "\xEF\xBF\xBD"},
      {"bLength bounds the text", truncated, "Pi"},
      {"not a string descriptor", {4, 0x02, 'a', 0}, std::nullopt},
      {"too short", {2}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(decode_string_descriptor(c.bytes), c.text);
  }
}

TEST(Parents, RootIsAlwaysTheProtocolsNoParentWhenCreatingOrListing) {
  // Parent 0 would make libmtp pick a default folder by file type (uploads), the device
  // pick a place (new folders), or list every Object of the storage (listings).
  EXPECT_EQ(creation_parent(std::nullopt), 0xFFFFFFFFu);
  EXPECT_EQ(creation_parent(0u), 0xFFFFFFFFu);
  EXPECT_EQ(creation_parent(42u), 42u);
  EXPECT_EQ(listing_parent(std::nullopt), 0xFFFFFFFFu);
  EXPECT_EQ(listing_parent(0u), 0xFFFFFFFFu);
  EXPECT_EQ(listing_parent(7u), 7u);
}

TEST(Parents, MoveNamesTheRootZero) {
  EXPECT_EQ(move_parent(0), 0u);
  EXPECT_EQ(move_parent(0xFFFFFFFFu), 0u);
  EXPECT_EQ(move_parent(9), 9u);
}

TEST(FileTypes, FormatsSurviveTheTripThroughLibmtp) {
  struct Case {
    std::uint16_t format;
    std::uint16_t back;
  };
  constexpr Case cases[] = {
      {0x3801, 0x3801},  // JPEG
      {0x3009, 0x3009},  // MP3
      {0x3004, 0x3004},  // text
      {0xB982, 0xB982},  // MP4
      {0x3001, 0x3001},  // association (folder)
      {0x3000, 0x3000},  // undefined
      {0xB984, 0x3000},  // 3GP: libmtp has no file type for it, so it goes as undefined
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(format_for_filetype(filetype_for_format(c.format)), c.back);
  }
}

}  // namespace
}  // namespace porvale::mtp::libmtp_detail
