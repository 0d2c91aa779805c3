// UTF-8 text: decoding one code point, encoding one, checking and repairing a text, and
// cutting a text at a character boundary. Names from a device or a local folder, the log's
// lines and the page's texts all pass through here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace porvale::engine {

// U+FFFD, which stands in for every invalid sequence.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes one code point at `pos` and advances past it. An invalid sequence (a stray
// continuation byte, an overlong form, a surrogate, a value above U+10FFFF, a sequence cut
// short) returns kReplacementCharacter, sets `*valid` to false and advances over its
// maximal invalid prefix, the way lossy decoders count replacements.
char32_t decode_utf8(std::string_view text, std::size_t& pos, bool* valid = nullptr);

// Appends the UTF-8 form of `cp`; a surrogate or a value above U+10FFFF is written as
// U+FFFD, so the output is always valid UTF-8.
void append_utf8(std::string& out, char32_t cp);

bool is_valid_utf8(std::string_view text);

// `bytes` with every invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Whether `c` continues a sequence rather than begins one (10xxxxxx).
constexpr bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The longest start of `text` of at most `max` bytes that does not split a UTF-8
// sequence: the cut backs off over continuation bytes.
std::string_view utf8_prefix(std::string_view text, std::size_t max);
// The longest end of `text` of at most `max` bytes that does not begin inside a sequence.
std::string_view utf8_suffix(std::string_view text, std::size_t max);

}  // namespace porvale::engine
