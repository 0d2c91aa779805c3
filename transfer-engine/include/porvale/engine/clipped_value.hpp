// An outside value clipped for an error text: a path or name from a command may be
// megabytes long, and an error echoes only its start.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace porvale::engine {

// Bytes of an outside value that an error text quotes before it cuts the value short.
inline constexpr std::size_t kMaxEchoBytes = 200;

// `text` itself when it holds at most `max` bytes; otherwise its first bytes (never
// splitting a UTF-8 sequence), "…" and the whole length.
[[nodiscard]] std::string clip_for_echo(std::string_view text, std::size_t max = kMaxEchoBytes);

}  // namespace porvale::engine
