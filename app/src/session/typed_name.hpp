// Names the user typed for a new folder or a rename: trimmed of white space at both
// ends (the Unicode White_Space characters; inner white space stays), refused when
// nothing is left, and made safe with sanitize_filename.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace porvale::app::session {

inline constexpr std::string_view kNameRequired = "A name is required.";
// No file system and no device takes a NUL in a name; libraries would cut the name there.
inline constexpr std::string_view kNameHoldsNul = "A name cannot contain the NUL character.";

// `text` without the white space at either end (UTF-8 in, UTF-8 out).
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

// The name to write on the device, or nullopt when nothing is left after trimming.
[[nodiscard]] std::optional<std::string> typed_name(std::string_view text);

}  // namespace porvale::app::session
