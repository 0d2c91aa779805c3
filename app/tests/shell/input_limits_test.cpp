/*
 * Checks the limits on incoming JSON and echoed text: how nesting is counted, that parsing is
 * refused by that count, and how long text is cut. Error messages are checked as well, since they
 * must stay short however large the input is.
 */
#include "shell/input_limits.hpp"

#include <gtest/gtest.h>

namespace porvale::app::shell {
namespace {

// With the default inner value the depth equals `levels`: 2 gives [[0]].
std::string nested(std::size_t levels, std::string_view inner = "0") {
  return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

TEST(JsonDepth, CountsBracketsOutsideStringsOnly) {
  struct Case {
    const char* label;
    std::string text;
    std::size_t depth;
  };
  // The depth is the most brackets open at once, of either kind. In ]]]][[ the closers leave the
  // count at 0, so the two openers bring it to 2.
  const Case cases[] = {
      {"scalar", "12", 0},
      {"flat_object", R"({"a":1,"b":[1,2]})", 2},
      {"siblings_do_not_add_up", "[[],[],[[]]]", 3},
      {"brackets_in_a_string", R"({"a":"[[[[{{{{"})", 1},
      {"escaped_quote_keeps_the_string_open", R"(["\"[[[["])", 1},
      {"escaped_backslash_ends_before_the_quote", R"(["\\",[[]]])", 3},
      {"unbalanced_closers_do_not_go_below_zero", "]]]][[", 2},
      {"invalid_text_is_still_measured", "[{[{", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(json_depth(c.text), c.depth);
  }
}

TEST(ParseLimitedJson, RefusesNestingPastTheLimitBeforeParsing) {
  struct Case {
    const char* label;
    std::string text;
    bool parses;
  };
  const Case cases[] = {
      {"at_the_limit", nested(kMaxJsonDepth), true},
      {"one_past", nested(kMaxJsonDepth + 1), false},
      {"fifty_thousand_arrays", nested(50'000), false},
      {"fifty_thousand_objects_in_an_argument",
       R"({"cmd":"walk","args":{"storageId":)" + [] {
         // Two outer objects around 50,000 closed inner ones make well-formed JSON 50,002 levels
         // deep, so only the depth can be the reason to refuse it.
         std::string s;
         for (int i = 0; i < 50'000; ++i) s += R"({"a":)";
         return s + "0" + std::string(50'000, '}');
       }() + "}}",
       false},
      // Unclosed: the parser would fail too, but only after going deep.
      {"fifty_thousand_unclosed", std::string(50'000, '['), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto parsed = parse_limited_json(c.text);
    EXPECT_EQ(parsed.has_value(), c.parses);
    if (!c.parses) {
      ASSERT_FALSE(parsed);
      // The exact text tells a refusal by depth from a syntax error.
      EXPECT_EQ(parsed.error(), "the JSON text nests deeper than 64 levels");
    }
  }
}

TEST(ParseLimitedJson, ParseErrorsQuoteAHugeTokenOnlyInPart) {
  const std::string unterminated = "{\"a\":\"" + std::string(10 << 20, 'x');
  auto parsed = parse_limited_json(unterminated);
  ASSERT_FALSE(parsed);
  EXPECT_LT(parsed.error().size(), 2 * kMaxEchoBytes);
  EXPECT_NE(parsed.error().find("parse error"), std::string::npos) << parsed.error();

  // A short token is still quoted whole, up to the brace that broke it.
  auto small = parse_limited_json("{\"a\":tru}");
  ASSERT_FALSE(small);
  EXPECT_NE(small.error().find("tru}'"), std::string::npos) << small.error();
}

TEST(ClipForEcho, CutsLongTextsAtACharacterBoundary) {
  struct Case {
    const char* label;
    std::string text;
    std::size_t max;
    std::string clipped;
  };
  // The maximum counts the bytes kept, not the added ellipsis and size. At 4, the "a" and three of
  // the emoji's four bytes would fit, so the cut backs off to 1 byte; the size named is the whole
  // input's, 6.
  const Case cases[] = {
      {"short_unchanged", "abc", 3, "abc"},
      {"ascii_cut", "abcdef", 3, "abc… (6 bytes)"},
      // "é" is two bytes: a cut inside it backs off to before it.
      {"two_byte_sequence_not_split", "ab\xC3\xA9z", 3, "ab… (5 bytes)"},
      {"four_byte_sequence_not_split", "a\xF0\x9F\x98\x80z", 4, "a… (6 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(clip_for_echo(c.text, c.max), c.clipped);
  }
}

}  // namespace
}  // namespace porvale::app::shell
