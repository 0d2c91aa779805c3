// Stands in for the acknowledgements in a copy of the program that is linked exactly like
// the real one, so that the build can read off the shared libraries the program loads
// (for the acknowledgements themselves) before the program exists.
#include <cstdint>
#include <span>

namespace porvale::app::shell::gtk {
std::span<const std::uint8_t> acknowledgements_brotli() { return {}; }
}  // namespace porvale::app::shell::gtk
