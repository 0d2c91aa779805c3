// Limits on what arrives from outside the process (the page, the harness's input lines):
// how deeply a JSON text may nest, and how much of a refused value an error text echoes.
// Both shells parse their input through parse_limited_json, so a hostile text is refused
// with a text of its own and never reaches code that recurses through it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "porvale/engine/clipped_value.hpp"
#include "shell/shell.hpp"

namespace porvale::app::shell {

// Arrays and objects inside one another; what the page sends nests a handful of levels.
inline constexpr std::size_t kMaxJsonDepth = 64;
using engine::kMaxEchoBytes;

// The deepest nesting of arrays and objects in `text` (brackets inside strings do not
// count); it stops counting once past `limit`. The text need not be valid JSON.
[[nodiscard]] std::size_t json_depth(std::string_view text, std::size_t limit = kMaxJsonDepth);

// Parses `text`, refusing one nested deeper than kMaxJsonDepth before it is parsed. The
// error is a short text (a parse error quotes at most kMaxEchoBytes of the input).
[[nodiscard]] tl::expected<Json, std::string> parse_limited_json(std::string_view text);

// Shared with the engine, whose errors quote paths the same way.
using engine::clip_for_echo;

}  // namespace porvale::app::shell
