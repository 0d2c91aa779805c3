// Which characters a quoted log value writes as \u{...} rather than as themselves:
// controls, format characters, separators other than the space, private-use and
// unassigned code points, and combining (grapheme-extending) marks.
#pragma once

namespace porvale::app::logging {

bool is_escaped_in_value(char32_t cp);

}  // namespace porvale::app::logging
