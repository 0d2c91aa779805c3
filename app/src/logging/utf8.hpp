// UTF-8 decoding shared by the line format and the sink's ring.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace porvale::app::logging {

inline constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at `pos`; on an invalid sequence returns kReplacement and
// advances over its maximal invalid prefix (the way lossy decoders count replacements).
char32_t decode_utf8(std::string_view text, std::size_t& pos, bool* valid = nullptr);
void append_utf8(std::string& out, char32_t cp);
bool is_valid_utf8(std::string_view text);
// The text with every invalid sequence replaced by U+FFFD.
std::string repair_utf8(std::string_view bytes);
// The longest start of `text` of at most `max` bytes that does not split a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, std::size_t max);

}  // namespace porvale::app::logging
