// Base64 with the standard alphabet (A-Z, a-z, 0-9, "+", "/") and "=" padding, on one
// line: the form a data URL carries.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace porvale::app::session {

[[nodiscard]] std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace porvale::app::session
