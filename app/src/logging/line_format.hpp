// One log event as one line of text: UTC timestamp with microseconds and "Z", the level
// right-aligned in five characters, the message (a few control characters escaped) and
// the fields as name=value (text values quoted and escaped), then a line feed. The
// target is not written, nor fields whose name begins with "log.".
#pragma once

#include <string>
#include <string_view>

#include "logging/wall_clock.hpp"
#include "porvale/engine/log.hpp"

namespace porvale::app::logging {

std::string format_line(const engine::LogEvent& event, WallTime time);

// "2026-12-15T20:13:27.000042Z"
std::string format_timestamp(WallTime time);
// "TRACE", "DEBUG", " INFO", " WARN", "ERROR"
std::string_view level_text(engine::Level level);
// The message with BEL, BS, FF, ESC, DEL and U+0080..U+009F escaped.
void append_escaped_message(std::string& out, std::string_view message);
// A text value's characters as a quoted value writes them: a backslash before a double
// quote and a backslash, \n \r \t \0, and \u{...} for other controls and non-printables.
// No quotes around.
void append_value_escapes(std::string& out, std::string_view value);
// A text value in double quotes, escaped.
void append_quoted_value(std::string& out, std::string_view value);

}  // namespace porvale::app::logging
