// The program's About panel: the data it shows (name, version, authors, copyright line,
// credits, icon) and `install_about_item`, which puts it in place of the standard About
// item at the head of the application submenu.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "frame/menu_model.hpp"
#include "shell/app_context.hpp"

namespace porvale::app::frame {

inline constexpr std::string_view kAboutCredits =
    "Porvale is built on libmtp by Linus Walleij and its contributors, on GTK and WebKitGTK, "
    "on React and on several hundred other open-source components.\n"
    "\n"
    "Help \xE2\x86\x92 Acknowledgements lists every one of them.";

// The year of the copyright line, fixed when the program is built.
inline constexpr std::string_view kCopyrightYear = "2026";

// The program's name, version and authors as the build records them.
shell::PackageInfo program_package();

// The About panel's icon: a 256 x 256 RGBA PNG compiled into the program.
std::span<const std::uint8_t> about_icon_png();

// Checks that `png` is a PNG image of the given size with 8-bit RGBA samples (what the
// panel shows); the error says what is wrong.
MenuStatus check_png_icon(std::span<const std::uint8_t> png, std::uint32_t width, std::uint32_t height);

// The panel's data: the authors' ':' become ", ", the copyright line is
// "Copyright © <year> <authors>".
AboutData make_about_data(const shell::PackageInfo& package, std::span<const std::uint8_t> icon_png);

// Replaces the bar's first standard About item (searched through every submenu) by the
// program's About item; a bar without one is left as it is. Fails when the icon is not a
// usable image.
MenuStatus install_about_item(MenuModel& bar, const shell::PackageInfo& package, std::span<const std::uint8_t> icon_png);

}  // namespace porvale::app::frame
