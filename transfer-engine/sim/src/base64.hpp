// Standard Base64 (RFC 4648, "=" padding) for binary bytes in fixtures.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace porvale::sim::detail {

// nullopt for text that is not Base64 (white space is not allowed).
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace porvale::sim::detail
