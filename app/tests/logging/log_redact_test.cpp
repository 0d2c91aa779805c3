/*
 * Checks that the values of five keys in log text are replaced by # and their 64-bit FNV-1a hash
 * in hex, so that equal values can still be matched without being shown. redact() handles one
 * line, and redact_log_lines() first splits a text and then gives each line the same treatment.
 * Most expected texts are built with h(), whose own output is pinned by HashForm.
 */
#include <gtest/gtest.h>

#include "logging/redact.hpp"

namespace porvale::app::logging {
namespace {

std::string h(std::string_view v) { return redacted_value(v); }

// Compares with literal hashes, because the tests below compute theirs with the code under test
// and would not notice a wrong hash.
TEST(Redact, HashForm) {
  EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(h(""), "#cbf29ce484222325");
  EXPECT_EQ(h("a"), "#af63dc4c8601ec8c");
  EXPECT_EQ(h("10"), "#7f89207b4ba08a4");  // a hash below 2^60: no leading zero added
}

// An unquoted value ends only at a space followed by a name and =, so /Users/a/My Files/x.txt is
// hashed whole and stops before size=. A quoted value ends at the first quote without a backslash,
// or at the line's end; its outer quotes are dropped and its escapes hashed as written. A key also
// matches at the end of a longer word, as in profile=. Redacting twice changes the result, since a
// hash is hashed again.
TEST(Redact, Lines) {
  struct Case {
    const char* label;
    std::string line;
    std::string expected;
  };
  const Case cases[] = {
      {"no key", "2026 INFO copy done size=3", "2026 INFO copy done size=3"},
      {"ends in key", "moved path=", "moved path=" + h("")},
      {"quoted value with spaces", "path=\"/Users/a/My Files/x.txt\" size=3",
       "path=" + h("/Users/a/My Files/x.txt") + " size=3"},
      {"unquoted value with spaces", "path=/Users/a/My Files/x.txt size=3 folder=/Users/a",
       "path=" + h("/Users/a/My Files/x.txt") + " size=3 folder=" + h("/Users/a")},
      {"key inside a longer word", "profile=abc", "profile=" + h("abc")},
      {"escaped quote", "path=\"a\\\"b\" file=c", "path=" + h("a\\\"b") + " file=" + h("c")},
      {"unterminated quote", "x dest=\"/a b size=1", "x dest=" + h("/a b size=1")},
      {"line ends in opening quote", "file=\"", "file=" + h("")},
      {"empty value before another key", "dest= file=x", "dest=" + h("") + " file=" + h("x")},
      {"all five keys", "file=1 path=2 dest=3 folder=4 detail=5",
       "file=" + h("1") + " path=" + h("2") + " dest=" + h("3") + " folder=" + h("4") + " detail=" + h("5")},
      {"hashed again", "file=#abcdef12", "file=" + h("#abcdef12")},
      {"tab is not a separator", "file=a\tsize=1", "file=" + h("a\tsize=1")},
      {"key case matters", "File=x PATH=y", "File=x PATH=y"},
      {"name with dot and underscore ends value", "file=a b log.x_y=1", "file=" + h("a b") + " log.x_y=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(redact(c.line), c.expected);
  }
}

// A CR is dropped only right before an LF, so the last b\r keeps it. A final LF closes its line
// without opening another, which makes "\n" one empty line.
TEST(Redact, LogLinesSplit) {
  using V = std::vector<std::string>;
  EXPECT_EQ(redact_log_lines(""), V{});
  EXPECT_EQ(redact_log_lines("a\r\nfile=x\r\n"), (V{"a", "file=" + h("x")}));
  EXPECT_EQ(redact_log_lines("a\n\nb"), (V{"a", "", "b"}));
  EXPECT_EQ(redact_log_lines("a\nb\r"), (V{"a", "b\r"}));
  EXPECT_EQ(redact_log_lines("\n"), V{""});
}

}  // namespace
}  // namespace porvale::app::logging
