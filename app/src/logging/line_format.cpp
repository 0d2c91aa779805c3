/*
 * Builds the text of a log line by appending to one string, with format_line setting the order of
 * the parts. Messages and text values take different escaping paths, because a quoted value must
 * also protect its quotes, backslashes and line breaks. Both paths copy printable ASCII in runs
 * and decode the characters that interrupt a run. The functions share no state, and the append
 * functions leave what out already holds as it is.
 */
#include "logging/line_format.hpp"

#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "logging/unicode_escapes.hpp"
#include "porvale/engine/utf8.hpp"

namespace porvale::app::logging {

namespace {

void append_code_escape(std::string& out, char32_t cp) {
  fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
}

std::string format_float(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  std::string s = fmt::format("{}", v);
  // A whole number prints without a point, so 3.0 would read as the integer 3; the suffix makes it
  // 3.0, while 1e+20 already shows that it is a float.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

void append_value(std::string& out, const engine::FieldValue& value) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          append_quoted_value(out, v);
        } else if constexpr (std::is_same_v<T, engine::Display>) {
          out += v.text;
        } else if constexpr (std::is_same_v<T, bool>) {
          out += v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, double>) {
          out += format_float(v);
        } else {
          fmt::format_to(std::back_inserter(out), "{}", v);
        }
      },
      value);
}

}  // namespace

std::string format_timestamp(WallTime time) {
  using namespace std::chrono;
  // floor, unlike a truncating cast, rounds towards the past, so the time of day is not negative
  // before 1970: one microsecond before the epoch gives 1969-12-31 and 23:59:59.999999.
  const auto day = floor<days>(time);
  const year_month_day ymd{day};
  const hh_mm_ss hms{time - day};
  const int y = static_cast<int>(ymd.year());
  std::string year;
  // Years outside 0 to 9999 carry a sign: -5 becomes -0005 and 12026 becomes +12026.
  if (y < 0) {
    year = fmt::format("-{:04}", -y);
  } else if (y > 9999) {
    year = fmt::format("+{}", y);
  } else {
    year = fmt::format("{:04}", y);
  }
  return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", year, static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()), hms.hours().count(), hms.minutes().count(),
                     hms.seconds().count(), hms.subseconds().count());
}

std::string_view level_text(engine::Level level) {
  switch (level) {
    case engine::Level::Trace: return "TRACE";
    case engine::Level::Debug: return "DEBUG";
    case engine::Level::Info: return " INFO";
    case engine::Level::Warn: return " WARN";
    case engine::Level::Error: return "ERROR";
  }
  return " INFO";
}

void append_escaped_message(std::string& out, std::string_view message) {
  std::size_t pos = 0;
  while (pos < message.size()) {
    std::size_t run = pos;
    while (run < message.size() && message[run] >= 0x20 && message[run] < 0x7F) ++run;
    out.append(message.substr(pos, run - pos));
    pos = run;
    if (pos == message.size()) break;
    const std::size_t start = pos;
    bool valid = true;
    // The loop relies on decode_utf8 moving pos past what it read; start keeps the place from
    // which the original bytes can be copied.
    const char32_t cp = engine::decode_utf8(message, pos, &valid);
    // ESC becomes \x1b here. Line feeds, carriage returns and tabs are not in the set and go out
    // unchanged.
    if (valid && (cp == 0x07 || cp == 0x08 || cp == 0x0C || cp == 0x1B || cp == 0x7F)) {
      fmt::format_to(std::back_inserter(out), "\\x{:02x}", static_cast<unsigned>(cp));
    } else if (valid && cp >= 0x80 && cp <= 0x9F) {
      append_code_escape(out, cp);
    } else {
      out.append(message.substr(start, pos - start));  // invalid bytes pass; the sink repairs its copy
    }
  }
}

void append_value_escapes(std::string& out, std::string_view value) {
  std::size_t pos = 0;
  while (pos < value.size()) {
    // Printable ASCII other than the quote and the backslash goes out as it is.
    std::size_t run = pos;
    while (run < value.size() && value[run] >= 0x20 && value[run] < 0x7F && value[run] != '"' && value[run] != '\\') ++run;
    out.append(value.substr(pos, run - pos));
    pos = run;
    if (pos == value.size()) break;
    const std::size_t start = pos;
    bool valid = true;
    const char32_t cp = engine::decode_utf8(value, pos, &valid);
    // Checked before the switch, since cp stands for no real character when the bytes are invalid;
    // they are copied as they came.
    if (!valid) {
      out.append(value.substr(start, pos - start));
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (is_escaped_in_value(cp)) {
          append_code_escape(out, cp);
        } else {
          out.append(value.substr(start, pos - start));
        }
    }
  }
}

void append_quoted_value(std::string& out, std::string_view value) {
  out += '"';
  append_value_escapes(out, value);
  out += '"';
}

std::string format_line(const engine::LogEvent& event, WallTime time) {
  std::string out = format_timestamp(time);
  out.reserve(out.size() + 64);
  out += ' ';
  out += level_text(event.level);
  out += ' ';
  bool first = true;
  if (event.message) {
    append_escaped_message(out, *event.message);
    first = false;
  }
  for (const auto& field : event.fields) {
    // Skipped before the separator is written, so a hidden field leaves no extra space and does
    // not clear first.
    if (field.name.starts_with("log.")) continue;
    if (!first) out += ' ';
    first = false;
    out += field.name;
    out += '=';
    append_value(out, field.value);
  }
  out += '\n';
  return out;
}

}  // namespace porvale::app::logging
