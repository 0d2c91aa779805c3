// What the build compiles into the program from files: the page's asset table (with the
// script's policy hash), the window icon and the acknowledgements document.
#pragma once

#include <cstdint>
#include <span>

#include "shell/app_context.hpp"

namespace porvale::app::shell::gtk {

// The page built by the front end's build, Brotli-compressed.
const AssetTable& embedded_page_assets();
// The 32 x 32 window icon (PNG).
std::span<const std::uint8_t> window_icon_png();
// The acknowledgements document (Markdown, UTF-8), Brotli-compressed.
std::span<const std::uint8_t> acknowledgements_brotli();

}  // namespace porvale::app::shell::gtk
