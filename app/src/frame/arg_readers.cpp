/*
 * Turns the JSON arguments of a page call into C++ values, or into a text saying why a value was
 * refused. The free readers judge one value and know nothing of keys or commands; ArgReader finds
 * the value under a key and wraps the complaint with both names. The list and map readers pass
 * each item to the single-value readers, so items follow the same rules.
 */
#include "frame/arg_readers.hpp"

#include <fmt/format.h>

#include "porvale/engine/utf8.hpp"
#include "shell/input_limits.hpp"

namespace porvale::app::frame {

namespace {

std::string float_text(double d) {
  std::string s = fmt::format("{}", d);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";  // 1000 -> 1000.0; inf/nan stay
  return s;
}

// The result holds only the error, so it converts to a Read of whichever type the calling reader
// returns.
tl::unexpected<std::string> invalid_type(const shell::Json& value, std::string_view expected) {
  return tl::unexpected(fmt::format("invalid type: {}, expected {}", describe_json(value), expected));
}

}  // namespace

std::string describe_json(const shell::Json& value) {
  switch (value.type()) {
    case shell::Json::value_t::null: return "null";
    case shell::Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case shell::Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case shell::Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case shell::Json::value_t::number_float: return fmt::format("floating point `{}`", float_text(value.get<double>()));
    case shell::Json::value_t::string: {
      // A refused text is quoted only in part: the page may send megabytes.
      const auto& text = value.get_ref<const std::string&>();
      // By default dump throws on bytes that are not valid UTF-8; the replace handler keeps such a
      // text from turning a complaint into an exception.
      if (text.size() <= shell::kMaxEchoBytes)
        return fmt::format("string {}", value.dump(-1, ' ', false, shell::Json::error_handler_t::replace));
      const shell::Json head = std::string(engine::utf8_prefix(text, shell::kMaxEchoBytes));
      return fmt::format("string {}… ({} bytes)", head.dump(-1, ' ', false, shell::Json::error_handler_t::replace),
                         text.size());
    }
    case shell::Json::value_t::array: return "sequence";
    case shell::Json::value_t::object: return "map";
    case shell::Json::value_t::binary: return "byte array";
    case shell::Json::value_t::discarded: break;
  }
  return "unknown value";
}

Read<std::uint64_t> read_u64(const shell::Json& value) {
  // Must come first: is_number_integer() is also true for unsigned numbers, and
  // 18446744073709551615 taken as int64 would become -1 and be refused below.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    // Parsed text keeps non-negative integers unsigned ("-0" is the one signed zero), but a
    // value built in code from a plain int is signed whatever its sign.
    if (const auto signed_value = value.get<std::int64_t>(); signed_value >= 0) {
      return static_cast<std::uint64_t>(signed_value);
    }
    // -1 ends here as an invalid value, while 1e3 is a float and falls through to "invalid type:
    // floating point `1000.0`, expected u64".
    return tl::unexpected(fmt::format("invalid value: {}, expected u64", describe_json(value)));
  }
  return invalid_type(value, "u64");
}

Read<std::string> read_text(const shell::Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return invalid_type(value, "a string");
}

Read<bool> read_bool(const shell::Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  return invalid_type(value, "a boolean");
}

// All or nothing: the first refused item ends the read, and its complaint is passed on without an
// index. [1, -2, 3] gives "invalid value: integer `-2`, expected u64"; an empty array gives an
// empty list.
Read<std::vector<std::uint64_t>> read_u64_list(const shell::Json& value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<std::uint64_t> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    auto r = read_u64(item);
    if (!r) return tl::unexpected(r.error());
    out.push_back(*r);
  }
  return out;
}

Read<std::vector<std::string>> read_text_list(const shell::Json& value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    auto r = read_text(item);
    if (!r) return tl::unexpected(r.error());
    out.push_back(std::move(*r));
  }
  return out;
}

// Keys come out sorted, whatever order the page sent. A refused value is reported without its key.
Read<std::map<std::string, std::string>> read_text_map(const shell::Json& value) {
  if (!value.is_object()) return invalid_type(value, "a map");
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : value.items()) {
    auto r = read_text(v);
    if (!r) return tl::unexpected(r.error());
    out.insert_or_assign(k, std::move(*r));
  }
  return out;
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view complaint) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, complaint);
}

std::string unmanaged_text(std::string_view key, std::string_view command) {
  return fmt::format("state not managed for field `{}` on command `{}`; it must be registered before the command runs",
                     key, command);
}

// The pointer leads into the caller's argument object, which the reader only refers to, so it
// holds no longer than that object lives unchanged.
const shell::Json* ArgReader::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

Read<std::optional<std::uint64_t>> ArgReader::optional_u64(std::string_view key) const {
  const shell::Json* v = find(key);
  // Zero is a value, not none; a wrong type is still a rejection.
  if (!v || v->is_null()) return std::optional<std::uint64_t>{};
  auto r = read_u64(*v);
  if (!r) return tl::unexpected(invalid_args_text(key, command_, r.error()));
  return std::optional<std::uint64_t>(*r);
}

// A key present with null passes, and the caller gets a copy of that null; only an absent key is
// refused.
Read<shell::Json> ArgReader::required_value(std::string_view key) const {
  const shell::Json* v = find(key);
  if (!v) return tl::unexpected(invalid_args_text(key, command_, missing_key_text(command_, key)));
  return *v;
}

}  // namespace porvale::app::frame
