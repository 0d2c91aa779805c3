/*
 * Checks how JSON values from the page become typed values or complaint texts. The free readers
 * judge a value alone, and ArgReader looks a key up, applies a reader and puts the key and command
 * in front of any complaint. Nearly all checks compare the full text, so rewording a message means
 * changing the tables here. The last test covers how much of a refused string is repeated in the
 * complaint.
 */
#include "frame/arg_readers.hpp"
#include "shell/input_limits.hpp"

#include <gtest/gtest.h>

namespace porvale::app::frame {
namespace {

// The complaint is compared only when `value` is empty; accepted rows leave it as an empty text.
struct U64Case {
  const char* label;
  const char* json;
  std::optional<std::uint64_t> value;  // none: refused
  const char* complaint;
};

// The form of the number decides as well as its size. "7.0" is refused although it is whole, while
// "-0" reads as 0. "-1" stays an integer, so its value is at fault, but 18446744073709551616, one
// past the largest u64, no longer fits an integer and is parsed as floating point, so its type is
// at fault.
constexpr U64Case kU64Cases[] = {
    {"zero", "0", 0, ""},
    {"plain", "42", 42, ""},
    {"largest", "18446744073709551615", 18446744073709551615ull, ""},
    {"negative_zero", "-0", 0, ""},
    {"minus_one", "-1", std::nullopt, "invalid value: integer `-1`, expected u64"},
    {"fraction", "1.5", std::nullopt, "invalid type: floating point `1.5`, expected u64"},
    {"exponent", "1e3", std::nullopt, "invalid type: floating point `1000.0`, expected u64"},
    {"whole_float", "7.0", std::nullopt, "invalid type: floating point `7.0`, expected u64"},
    {"too_large", "18446744073709551616", std::nullopt, "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
    {"string", "\"12\"", std::nullopt, "invalid type: string \"12\", expected u64"},
    {"boolean", "true", std::nullopt, "invalid type: boolean `true`, expected u64"},
    {"null", "null", std::nullopt, "invalid type: null, expected u64"},
    {"list", "[1]", std::nullopt, "invalid type: sequence, expected u64"},
    {"object", "{}", std::nullopt, "invalid type: map, expected u64"},
};

TEST(ReadU64, TableOfValues) {
  for (const auto& c : kU64Cases) {
    SCOPED_TRACE(c.label);
    auto r = read_u64(shell::Json::parse(c.json));
    if (c.value) {
      ASSERT_TRUE(r.has_value()) << r.error();
      EXPECT_EQ(*r, *c.value);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), c.complaint);
    }
  }
}

TEST(ReadOthers, RefuseWrongTypes) {
  struct Case {
    const char* label;
    // A plain function pointer fits here because the lambdas below capture nothing; the unary plus
    // in the table converts them to it.
    Read<std::string> (*read)(const shell::Json&);
    const char* json;
    const char* complaint;
  };
  // Text, boolean and list readers in one table (their results as a type-erased text).
  auto text = [](const shell::Json& j) -> Read<std::string> { return read_text(j); };
  auto boolean = [](const shell::Json& j) -> Read<std::string> {
    auto r = read_bool(j);
    if (!r) return tl::unexpected(r.error());
    return *r ? "true" : "false";
  };
  // Each item is followed by a semicolon, so ["a","b"] becomes "a;b;" and an empty list becomes an
  // empty text.
  auto texts = [](const shell::Json& j) -> Read<std::string> {
    auto r = read_text_list(j);
    if (!r) return tl::unexpected(r.error());
    std::string s;
    for (auto& t : *r) s += t + ";";
    return s;
  };
  auto u64s = [](const shell::Json& j) -> Read<std::string> {
    auto r = read_u64_list(j);
    if (!r) return tl::unexpected(r.error());
    std::string s;
    for (auto v : *r) s += std::to_string(v) + ";";
    return s;
  };
  auto map = [](const shell::Json& j) -> Read<std::string> {
    auto r = read_text_map(j);
    if (!r) return tl::unexpected(r.error());
    std::string s;
    for (auto& [k, v] : *r) s += k + "=" + v + ";";
    return s;
  };
  const Case cases[] = {
      {"text", +text, "\"a\\u00e9\"", ""},
      {"text_from_number", +text, "5", "invalid type: integer `5`, expected a string"},
      {"text_from_null", +text, "null", "invalid type: null, expected a string"},
      {"bool_true", +boolean, "true", ""},
      {"bool_from_text", +boolean, "\"true\"", "invalid type: string \"true\", expected a boolean"},
      {"bool_from_number", +boolean, "1", "invalid type: integer `1`, expected a boolean"},
      {"texts", +texts, "[\"a\",\"b\"]", ""},
      {"texts_empty", +texts, "[]", ""},
      {"texts_bad_item", +texts, "[\"a\",2]", "invalid type: integer `2`, expected a string"},
      {"texts_not_list", +texts, "\"a\"", "invalid type: string \"a\", expected a sequence"},
      {"u64s", +u64s, "[1,2,3]", ""},
      {"u64s_negative_item", +u64s, "[1,-2]", "invalid value: integer `-2`, expected u64"},
      {"map", +map, "{\"b\":\"2\",\"a\":\"1\"}", ""},
      {"map_number_value", +map, "{\"a\":1}", "invalid type: integer `1`, expected a string"},
      {"map_from_list", +map, "[]", "invalid type: sequence, expected a map"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto r = c.read(shell::Json::parse(c.json));
    // An empty complaint marks a row that must be accepted. Only success is checked for such rows,
    // not the text that was read.
    if (*c.complaint == '\0') {
      EXPECT_TRUE(r.has_value()) << r.error();
    } else {
      ASSERT_FALSE(r.has_value()) << *r;
      EXPECT_EQ(r.error(), c.complaint);
    }
  }
  // The values themselves are checked here. The map comes out in key order although "b" is written
  // first, while the list keeps its own order, 3 before 1.
  EXPECT_EQ(*map(shell::Json::parse("{\"b\":\"2\",\"a\":\"1\"}")), "a=1;b=2;");
  EXPECT_EQ(*u64s(shell::Json::parse("[3,1]")), "3;1;");
}

TEST(ArgReader, MissingKeyAndRefusalAreWordedForThePage) {
  const shell::Json args = shell::Json::parse(R"({"storageid": 1, "objectHandle": -1, "extra": "ignored"})");
  ArgReader r("folder_size", args);
  auto missing = r.required("storageId", read_u64);  // names are case-sensitive
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "invalid args `storageId` for command `folder_size`: command folder_size missing required key storageId");
  // The same reader goes on to the next key after a failure; the missing storageId does not colour
  // this complaint.
  auto refused = r.required("objectHandle", read_u64);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "invalid args `objectHandle` for command `folder_size`: invalid value: integer `-1`, expected u64");
}

// Absent and null both succeed with no value, whereas a value of the wrong kind is an error and is
// not treated as absent. Zero must stay a real value, distinct from no value.
TEST(ArgReader, OptionalHandle) {
  struct Case {
    const char* label;
    const char* args;
    std::optional<std::uint64_t> value;
    // Needed beside `value`, which is empty both for an absent handle and for a refused one.
    bool ok;
  };
  const Case cases[] = {
      {"absent", "{}", std::nullopt, true},
      {"null", R"({"parentHandle": null})", std::nullopt, true},
      {"zero", R"({"parentHandle": 0})", 0, true},
      {"set", R"({"parentHandle": 77})", 77, true},
      {"negative", R"({"parentHandle": -1})", std::nullopt, false},
      {"text", R"({"parentHandle": "7"})", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const shell::Json args = shell::Json::parse(c.args);
    auto r = ArgReader("walk", args).optional_u64("parentHandle");
    ASSERT_EQ(r.has_value(), c.ok);
    // Only the prefix is compared on refusal, because the rest differs by row: -1 has a bad value
    // and "7" a bad type.
    if (c.ok) EXPECT_EQ(*r, c.value);
    else EXPECT_TRUE(r.error().starts_with("invalid args `parentHandle` for command `walk`: ")) << r.error();
  }
}

// Null, a list, a text and a number all behave like an object without the key: the complaint is
// about the missing key, not about the type of the arguments.
TEST(ArgReader, ArgumentsThatAreNotAnObjectHaveNoKeys) {
  for (const char* text : {"null", "[1,2]", "\"storageId\"", "3"}) {
    SCOPED_TRACE(text);
    const shell::Json args = shell::Json::parse(text);
    auto r = ArgReader("walk", args).required("storageId", read_u64);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "invalid args `storageId` for command `walk`: command walk missing required key storageId");
  }
}

// A string of up to kMaxEchoBytes is quoted whole. A longer one is cut at the limit, the quote is
// closed, and an ellipsis with the full size in bytes follows, so a huge argument cannot make a
// huge error text.
TEST(ArgReader, ARefusedValueIsQuotedOnlyInPart) {
  struct Case {
    const char* label;
    std::string value;
    std::string quoted;  // how the complaint shows the value
  };
  const std::string at_limit(shell::kMaxEchoBytes, 'a');
  // 199 ASCII bytes, then "é" across the limit: the cut falls before the "é".
  const std::string split_char = std::string(shell::kMaxEchoBytes - 1, 'b') + "\xC3\xA9" + std::string(50, 'b');
  const Case cases[] = {
      {"at_the_limit_whole", at_limit, "\"" + at_limit + "\""},
      {"ten_megabytes", std::string(10 << 20, 'x'),
       "\"" + std::string(shell::kMaxEchoBytes, 'x') + "\"… (" + std::to_string(10 << 20) + " bytes)"},
      {"cut_before_a_character", split_char,
       "\"" + std::string(shell::kMaxEchoBytes - 1, 'b') + "\"… (" + std::to_string(split_char.size()) + " bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The nested braces build an object with one key, not a list of two items.
    const shell::Json args = {{"storageId", c.value}};
    auto r = ArgReader("walk", args).required("storageId", read_u64);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "invalid args `storageId` for command `walk`: invalid type: string " + c.quoted + ", expected u64");
  }
}

}  // namespace
}  // namespace porvale::app::frame
