/*
 * Checks UTF-8 decoding, encoding, lossy conversion and cutting with tables of byte strings,
 * concentrating on the edges where sequence lengths change and on malformed input. Decoding is
 * observed one code point at a time through a small helper that records how far each call moved.
 * The encoder table feeds its output back through the decoder, so the two must agree. The lossy
 * table expects one replacement character for each invalid step that decoding reports for the same
 * bytes.
 */
#include "porvale/engine/utf8.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace porvale::engine {
namespace {

const std::string r = "\xEF\xBF\xBD";  // U+FFFD

// Each code point decoded from the text with how many bytes it took and whether it was valid.
struct Step {
  char32_t cp;
  std::size_t bytes;
  bool valid;
  bool operator==(const Step&) const = default;
};

// Decoding moves pos forward itself, so the difference from start is the number of bytes taken.
// The loop ends only because each call consumes at least one byte, even on bad input.
std::vector<Step> steps(std::string_view text) {
  std::vector<Step> out;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    bool valid = false;
    const char32_t cp = decode_utf8(text, pos, &valid);
    out.push_back({cp, pos - start, valid});
  }
  return out;
}

TEST(Utf8Decode, Table) {
  constexpr char32_t R = kReplacementCharacter;
  struct Case {
    const char* label;
    std::string in;
    std::vector<Step> out;
  };
  // A sequence cut short is replaced as one unit: F0 9F 98 is a valid beginning, so it gives a
  // single step of 3 bytes. In E0 80 AF the second byte cannot follow that lead, so the lead fails
  // alone and the two continuation bytes fail after it, giving three steps.
  const Case cases[] = {
      {"ascii", "a", {{'a', 1, true}}},
      {"nul", std::string(1, '\0'), {{0, 1, true}}},
      {"two bytes", "\xC3\xA9", {{0xE9, 2, true}}},
      {"lowest two-byte lead", "\xC2\x80", {{0x80, 2, true}}},
      {"three bytes", "\xE2\x82\xAC", {{0x20AC, 3, true}}},
      {"last before the surrogates", "\xED\x9F\xBF", {{0xD7FF, 3, true}}},
      {"four bytes", "\xF0\x9F\x98\x80", {{0x1F600, 4, true}}},
      {"highest code point", "\xF4\x8F\xBF\xBF", {{0x10FFFF, 4, true}}},
      {"stray continuation", "\x80", {{R, 1, false}}},
      {"invalid lead bytes", "\xC0\xC1\xF5\xFF", {{R, 1, false}, {R, 1, false}, {R, 1, false}, {R, 1, false}}},
      {"overlong two bytes", "\xC0\xAF", {{R, 1, false}, {R, 1, false}}},
      {"overlong three bytes", "\xE0\x80\xAF", {{R, 1, false}, {R, 1, false}, {R, 1, false}}},
      {"overlong four bytes", "\xF0\x80\x80\xAF", {{R, 1, false}, {R, 1, false}, {R, 1, false}, {R, 1, false}}},
      {"surrogate", "\xED\xA0\x80", {{R, 1, false}, {R, 1, false}, {R, 1, false}}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {{R, 1, false}, {R, 1, false}, {R, 1, false}, {R, 1, false}}},
      {"truncated at the end", "\xF0\x9F\x98", {{R, 3, false}}},
      {"truncated before ascii", "\xE2\x82z", {{R, 2, false}, {'z', 1, true}}},
      {"lead before a lead", "\xC3\xC3\xA9", {{R, 1, false}, {0xE9, 2, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(steps(c.in), c.out);
    EXPECT_EQ(is_valid_utf8(c.in), std::all_of(c.out.begin(), c.out.end(), [](const Step& s) { return s.valid; }));
  }
}

TEST(Utf8Encode, Table) {
  struct Case {
    char32_t cp;
    std::string out;
  };
  // The values sit on both sides of each length change: 0x7F takes one byte and 0x80 two, 0x7FF
  // two and 0x800 three, 0xFFFF three and 0x10000 four.
  const Case cases[] = {
      {0x00, std::string(1, '\0')}, {0x7F, "\x7F"},          {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},          {0x800, "\xE0\xA0\x80"}, {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      // Nothing that is not a scalar value is written as itself.
      {0xD800, r}, {0xDFFF, r}, {0x110000, r},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.cp));
    std::string out;
    append_utf8(out, c.cp);
    EXPECT_EQ(out, c.out);
    std::size_t pos = 0;
    // A row expecting the replacement bytes must decode to U+FFFD, not to its input. The second
    // condition would let U+FFFD itself count as a scalar value.
    const bool scalar = c.out != r || c.cp == kReplacementCharacter;
    EXPECT_EQ(decode_utf8(out, pos), scalar ? c.cp : kReplacementCharacter);
    EXPECT_EQ(pos, out.size());
  }
}

TEST(LossyUtf8, Table) {
  struct Case {
    const char* label;
    std::string in;
    std::string out;
  };
  // The "lone_ff" literal is split in two because a hex escape takes every hex digit after it and
  // would swallow the letter b.
  const Case cases[] = {
      {"ascii", "/tmp/a.txt", "/tmp/a.txt"},
      {"valid_multibyte", "é€😀", "é€😀"},
      {"lone_ff", "a\xff" "b", "a" + r + "b"},
      {"truncated_3byte", "a\xE2\x82", "a" + r},
      {"truncated_then_ascii", "\xE2\x82z", r + "z"},
      {"overlong", "\xC0\xAF", r + r},
      {"surrogate", "\xED\xA0\x80", r + r + r},
      {"above_max", "\xF4\x90\x80\x80", r + r + r + r},
      {"stray_continuation", "\x80\x80", r + r},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(lossy_utf8(c.in), c.out);
  }
}

// The cuts back off to a character boundary: a prefix never ends inside a sequence, a
// suffix never begins inside one.
TEST(Utf8Cut, BacksOffToACharacterBoundary) {
  struct Case {
    const char* label;
    std::string text;
    std::size_t max;
    std::string prefix, suffix;
  };
  const std::string euro = "\xE2\x82\xAC";
  // In "a€b" the euro sign fills bytes 1 to 3. A prefix of at most 3 bytes would end inside it and
  // shrinks to "a"; a suffix of at most 3 would start at byte 2 and moves forward to "b".
  const Case cases[] = {
      {"fits whole", "ab" + euro, 5, "ab" + euro, "ab" + euro},
      {"ascii", "abcdef", 3, "abc", "def"},
      {"cut inside a sequence", "a" + euro + "b", 3, "a", "b"},
      {"cut at a boundary", "a" + euro + "b", 4, "a" + euro, euro + "b"},
      {"zero", euro, 0, "", ""},
      {"nothing fits", euro, 2, "", ""},
      {"four bytes", "x\xF0\x9F\x98\x80", 3, "x", ""},
      {"four bytes whole at the end", "x\xF0\x9F\x98\x80", 4, "x", "\xF0\x9F\x98\x80"},
      {"only continuation bytes", "\x80\x80\x80", 2, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(utf8_prefix(c.text, c.max), c.prefix);
    EXPECT_EQ(utf8_suffix(c.text, c.max), c.suffix);
  }
}

}  // namespace
}  // namespace porvale::engine
