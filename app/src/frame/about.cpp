/*
 * Supplies the program's package facts and swaps the standard About entry of a menu bar for one
 * that carries its own panel data. install_about_item drives the rest: it finds the entry, checks
 * the icon's header, then builds the data and overwrites the entry in place. The bar is changed
 * only after every check has passed, so a failure leaves it as it was.
 */
#include "frame/about.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#ifndef PORVALE_NAME
#define PORVALE_NAME "Porvale"
#endif
#ifndef PORVALE_VERSION
#define PORVALE_VERSION "0.0.0"
#endif
#ifndef PORVALE_AUTHORS
#define PORVALE_AUTHORS "The Porvale developers"
#endif

namespace porvale::app::frame {

shell::PackageInfo program_package() { return shell::PackageInfo{PORVALE_NAME, PORVALE_VERSION, PORVALE_AUTHORS}; }

namespace {

// The caller must ensure that at + 3 is inside the span. Bytes 00 00 01 00 give 256. Widening
// before the shift keeps a high first byte out of the sign bit of int.
std::uint32_t read_be32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
         std::uint32_t{b[at + 3]};
}

// The first standard About item, depth first through the submenus.
MenuEntry* find_standard_about(std::vector<MenuEntry>& entries) {
  // The returned pointer points into the vector, so it holds only until that vector is resized.
  for (auto& entry : entries) {
    if (const auto* standard = std::get_if<StandardItem>(&entry.value); standard && standard->role == StandardRole::About)
      return &entry;
    if (auto* submenu = std::get_if<Submenu>(&entry.value))
      if (MenuEntry* found = find_standard_about(submenu->entries)) return found;
  }
  return nullptr;
}

}  // namespace

MenuStatus check_png_icon(std::span<const std::uint8_t> png, std::uint32_t width, std::uint32_t height) {
  // The 29 bytes are the signature (8), the chunk's length and type (8) and the IHDR data (13), so
  // every fixed offset read below, up to 25, is in range.
  static constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // Signature, then the IHDR chunk: length 13, "IHDR", width, height, depth, colour type.
  if (png.size() < 8 + 8 + 13 || !std::equal(kSignature.begin(), kSignature.end(), png.begin()))
    return tl::unexpected(std::string("the icon is not a PNG image"));
  if (read_be32(png, 8) != 13 || std::string_view(reinterpret_cast<const char*>(png.data()) + 12, 4) != "IHDR")
    return tl::unexpected(std::string("the icon's PNG header is damaged"));
  const std::uint32_t w = read_be32(png, 16);
  const std::uint32_t h = read_be32(png, 20);
  if (w != width || h != height)
    return tl::unexpected(fmt::format("the icon is {} x {} pixels, not {} x {}", w, h, width, height));
  // In a PNG header, colour type 6 means truecolour with alpha. Only the header is examined here;
  // the pixel data is not decoded.
  const std::uint8_t depth = png[24];
  const std::uint8_t colour = png[25];
  if (depth != 8 || colour != 6) return tl::unexpected(std::string("the icon is not an 8-bit RGBA image"));
  return {};
}

AboutData make_about_data(const shell::PackageInfo& package, std::span<const std::uint8_t> icon_png) {
  std::string authors;
  // "A:B" becomes "A, B".
  for (char c : package.authors) {
    if (c == ':')
      authors += ", ";
    else
      authors += c;
  }
  AboutData data;
  data.name = package.name;
  data.version = package.version;
  // Must come before the move below, which empties authors.
  data.copyright = fmt::format("Copyright \xC2\xA9 {} {}", kCopyrightYear, authors);
  data.authors = std::move(authors);
  data.credits = std::string(kAboutCredits);
  data.icon_png.assign(icon_png.begin(), icon_png.end());
  return data;
}

MenuStatus install_about_item(MenuModel& bar, const shell::PackageInfo& package, std::span<const std::uint8_t> icon_png) {
  MenuEntry* standard_about = find_standard_about(bar.entries);
  // Returns before the icon is looked at, so a bar without the item succeeds whatever the icon
  // holds.
  if (standard_about == nullptr) return {};
  if (auto ok = check_png_icon(icon_png, 256, 256); !ok)
    return tl::unexpected("could not decode the About icon: " + ok.error());
  *standard_about = MenuEntry{StandardItem{StandardRole::About, std::nullopt, make_about_data(package, icon_png)}};
  return {};
}

}  // namespace porvale::app::frame
