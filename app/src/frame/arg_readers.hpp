// Readers of page-command arguments. Each takes the JSON value of one top-level key and
// converts it strictly: names are case-sensitive, an unsigned integer is a JSON number
// written as a non-negative integer (-1, 1.5 and 1e3 are refused), and a value of the
// wrong type is refused with a text naming what was found and what was expected.
// ArgReader looks the keys up in a call's argument object and words the rejection the
// way the page sees it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "shell/shell.hpp"

namespace porvale::app::frame {

template <class T>
using Read = tl::expected<T, std::string>;

// What a value is, for complaints: `string "x"`, "integer `-1`", "floating point `1.5`",
// "boolean `true`", "null", "sequence", "map".
std::string describe_json(const shell::Json& value);

Read<std::uint64_t> read_u64(const shell::Json& value);
Read<std::string> read_text(const shell::Json& value);
Read<bool> read_bool(const shell::Json& value);
Read<std::vector<std::uint64_t>> read_u64_list(const shell::Json& value);
Read<std::vector<std::string>> read_text_list(const shell::Json& value);
Read<std::map<std::string, std::string>> read_text_map(const shell::Json& value);

// "command {} missing required key {}"
std::string missing_key_text(std::string_view command, std::string_view key);
// "invalid args `{}` for command `{}`: {}"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view complaint);
// The rejection when a command needs a managed value that is not registered.
std::string unmanaged_text(std::string_view key, std::string_view command);

// The page's arguments of one call. Keys are looked up exactly; keys nobody asks for are
// ignored; an argument value that is not an object has no keys.
class ArgReader {
 public:
  // `asked`: the call's number in the order calls were asked for (AppHandle::number_call).
  ArgReader(std::string_view command, const shell::Json& args, std::uint64_t asked = 0)
      : command_(command), args_(args), asked_(asked) {}

  // A required key read with `reader`; a missing key or a refused value gives the
  // page's rejection text.
  template <class T>
  Read<T> required(std::string_view key, Read<T> (*reader)(const shell::Json&)) const {
    const shell::Json* v = find(key);
    if (!v) return tl::unexpected(invalid_args_text(key, command_, missing_key_text(command_, key)));
    auto r = reader(*v);
    if (!r) return tl::unexpected(invalid_args_text(key, command_, r.error()));
    return r;
  }
  // A handle that may be left out: a missing key or null reads as none.
  Read<std::optional<std::uint64_t>> optional_u64(std::string_view key) const;
  // The raw value of a required key (records read by the handler that owns them).
  Read<shell::Json> required_value(std::string_view key) const;

  [[nodiscard]] std::string_view command() const { return command_; }
  // When the call was asked for, among the others: later calls have higher numbers.
  [[nodiscard]] std::uint64_t asked() const { return asked_; }

 private:
  [[nodiscard]] const shell::Json* find(std::string_view key) const;
  std::string_view command_;
  const shell::Json& args_;
  std::uint64_t asked_ = 0;
};

}  // namespace porvale::app::frame
