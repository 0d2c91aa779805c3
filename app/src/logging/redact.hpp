// Redaction of an exported log: every value of the fields file, path, dest, folder and
// detail is replaced by "#" and the FNV-1a 64-bit hash of its bytes in lower-case hex
// (at least 8 digits), so names are hidden but equal names stay recognisable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace porvale::app::logging {

std::uint64_t fnv1a64(std::string_view bytes);
// "#" + the hash in hex, zero-padded to 8 digits.
std::string redacted_value(std::string_view value);

// A character of a field name: A-Z, a-z, 0-9, "." and "_".
bool is_field_name_char(char c);
// Where an unquoted value that starts at `begin` ends: at the first space followed by
// a field name ([A-Za-z0-9._]+) and "=", else at the end of the line.
std::size_t redact_value_end(std::string_view line, std::size_t begin);

// One line with every key's value hashed. Never fails.
std::string redact(std::string_view line);
// The text split at line feeds (a CR before a LF goes with it), each line redacted.
std::vector<std::string> redact_log_lines(std::string_view text);

}  // namespace porvale::app::logging
