/*
 * Pins the text of a log line byte for byte: a UTC stamp with six fractional digits, a level
 * padded to five characters, the message, the fields as name=value, and a line feed. Whole lines
 * go through line(), which fixes the time so that the expected stamp can be a constant, while the
 * two escapers and the timestamp are driven directly from tables. Messages and quoted values
 * follow different escaping rules, so each has a table of its own.
 */
#include <chrono>

#include <gtest/gtest.h>

#include "logging/line_format.hpp"

namespace porvale::app::logging {
namespace {

using namespace std::chrono;
using engine::Display;
using engine::Level;
using engine::LogEvent;
using engine::LogField;

// 2026-12-15T20:13:27.000042Z
const WallTime kFixed = WallTime{sys_days{year{2026} / 12 / 15}.time_since_epoch() + hours{20} + minutes{13} +
                                 seconds{27} + microseconds{42}};
// kFixed written out. Its 42 microseconds fill six digits as 000042, so lost zero padding would
// show in the tests that use it.
constexpr std::string_view kStamp = "2026-12-15T20:13:27.000042Z";

std::string line(LogEvent e) { return format_line(e, kFixed); }

// One space separates the stamp from the level, the other pads the four letters of INFO to five.
// The target, app_lib, is part of the event but not of the line.
TEST(LogLineFormat, StartupLineHasTwoSpacesBeforeInfo) {
  EXPECT_EQ(line({Level::Info, "app_lib", "Porvale started", {}}), std::string(kStamp) + "  INFO Porvale started\n");
}

TEST(LogLineFormat, LevelsAreRightAlignedInFiveCharacters) {
  const std::pair<Level, std::string_view> cases[] = {
      {Level::Trace, "TRACE"}, {Level::Debug, "DEBUG"}, {Level::Info, " INFO"},
      {Level::Warn, " WARN"},  {Level::Error, "ERROR"},
  };
  for (const auto& [level, text] : cases) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(line({level, "t", "m", {}}), std::string(kStamp) + " " + std::string(text) + " m\n");
  }
}

// expected is the whole output of the escaper, so for quoted values it includes the outer quotes.
// Both texts are std::string because some cases hold a NUL byte, where a plain C string would end.
struct EscapeCase {
  const char* label;
  std::string message;
  std::string expected;
};

TEST(LogLineFormat, MessageEscapes) {
  const EscapeCase cases[] = {
      {"plain", "copy done", "copy done"},
      {"bel bs ff esc del", "a\x07" "b\x08" "c\x0c" "d\x1b" "e\x7f", "a\\x07b\\x08c\\x0cd\\x1be\\x7f"},
      {"c1 controls", "x\xc2\x80y\xc2\x9f", "x\\u{80}y\\u{9f}"},
      {"tab lf cr unchanged", "a\tb\nc\rd", "a\tb\nc\rd"},
      {"other controls unchanged", std::string("a\x01" "b\0c", 5), std::string("a\x01" "b\0c", 5)},
      {"quotes and backslash unchanged", "say \"hi\" \\", "say \"hi\" \\"},
      {"non-ascii unchanged", "caf\xc3\xa9 \xe2\x82\xac \xc2\xa0", "caf\xc3\xa9 \xe2\x82\xac \xc2\xa0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string out;
    append_escaped_message(out, c.message);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(LogLineFormat, TextValueEscapes) {
  const EscapeCase cases[] = {
      {"plain", "a.txt", "\"a.txt\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"lf cr tab nul", std::string("1\n2\r3\t4\0", 8), "\"1\\n2\\r3\\t4\\0\""},
      {"other controls", "\x01\x1b\x7f", "\"\\u{1}\\u{1b}\\u{7f}\""},
      {"c1 control", "\xc2\x85", "\"\\u{85}\""},
      {"combining mark", "e\xcc\x81", "\"e\\u{301}\""},
      {"no-break space and zero width space", "\xc2\xa0\xe2\x80\x8b", "\"\\u{a0}\\u{200b}\""},
      {"space, apostrophe and printable non-ascii", "it's caf\xc3\xa9 \xf0\x9f\x98\x80",
       "\"it's caf\xc3\xa9 \xf0\x9f\x98\x80\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string out;
    append_quoted_value(out, c.message);
    EXPECT_EQ(out, c.expected);
  }
}

// Text is quoted and escaped, numbers and booleans stand bare, and a whole double keeps its
// decimal, as in 1.0. A Display value is written as it is, so its own line feed precedes the one
// that ends the line. The log.target and log.module_path fields are left out.
TEST(LogLineFormat, FieldsInDeclaredOrderWithTheirForms) {
  const LogEvent e{Level::Warn,
                   "transfer_engine::transfer",
                   "Download failed",
                   {LogField{"file", std::string("My \"x\".txt")}, LogField{"bytes", std::uint64_t{42}},
                    LogField{"offset", std::int64_t{-7}}, LogField{"verified", false},
                    LogField{"ratio", 1.0}, LogField{"speed", 2.5},
                    LogField{"error", Display{"MTP error: not \"found\"\n"}}, LogField{"log.target", std::string("x")},
                    LogField{"log.module_path", std::string("y")}}};
  EXPECT_EQ(line(e), std::string(kStamp) +
                         "  WARN Download failed file=\"My \\\"x\\\".txt\" bytes=42 offset=-7 verified=false "
                         "ratio=1.0 speed=2.5 error=MTP error: not \"found\"\n\n");
}

// Without a message no gap is left: one space stands between the level and the first field.
TEST(LogLineFormat, EventWithoutMessageStartsWithItsFields) {
  EXPECT_EQ(line({Level::Debug, "t", std::nullopt, {LogField{"n", std::uint64_t{1}}, LogField{"m", true}}}),
            std::string(kStamp) + " DEBUG n=1 m=true\n");
}

// Instants before 1970 are negative counts that must round down to their day:
// 1969-12-31T23:00:00.5 lies 3599.5 seconds before the epoch and still prints .500000. Years are
// padded to four digits, and the two outside 0 to 9999 carry a sign.
TEST(LogLineFormat, TimestampYearsAndMicroseconds) {
  const auto at = [](int y, unsigned m, unsigned d, microseconds us) {
    return WallTime{sys_days{year{y} / month{m} / day{d}}.time_since_epoch() + us};
  };
  const std::pair<WallTime, std::string_view> cases[] = {
      {WallTime{}, "1970-01-01T00:00:00.000000Z"},
      {at(2024, 2, 29, hours{23} + minutes{59} + seconds{59} + microseconds{999999}), "2024-02-29T23:59:59.999999Z"},
      {at(999, 1, 2, microseconds{1}), "0999-01-02T00:00:00.000001Z"},
      {at(1969, 12, 31, hours{23} + microseconds{500000}), "1969-12-31T23:00:00.500000Z"},
      {at(-1, 3, 4, {}), "-0001-03-04T00:00:00.000000Z"},
      {at(12345, 6, 7, {}), "+12345-06-07T00:00:00.000000Z"},
  };
  for (const auto& [t, text] : cases) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(format_timestamp(t), text);
  }
}

}  // namespace
}  // namespace porvale::app::logging
