#include "window/display_backend.hpp"

#include <cstdlib>

#include <gdk/gdk.h>

namespace porvale::app::shell::gtk {
namespace {

bool set(const char* value) { return value != nullptr && *value != '\0'; }

}  // namespace

std::optional<std::string> preferred_gdk_backend(const char* gdk_backend, const char* wayland_display,
                                                 const char* display) {
  if (set(gdk_backend)) return std::nullopt;
  // Wayland stays second: a window without drag-out is better than no window when the
  // X11 display cannot be reached after all.
  if (set(wayland_display) && set(display)) return std::string("x11,wayland");
  return std::nullopt;
}

void choose_gdk_backend() {
  const auto backend =
      preferred_gdk_backend(std::getenv("GDK_BACKEND"), std::getenv("WAYLAND_DISPLAY"), std::getenv("DISPLAY"));
  if (backend) gdk_set_allowed_backends(backend->c_str());
}

std::string no_display_text(const char* display, const char* wayland_display) {
  // The variables' values are not echoed: they come from outside and say little.
  const std::string why = set(display) || set(wayland_display)
                              ? "the display that DISPLAY or WAYLAND_DISPLAY names could not be opened"
                              : "there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
  return why + "; start it in a desktop session, or under a virtual display with `xvfb-run -a` before the command.";
}

std::string no_display_text() { return no_display_text(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY")); }

}  // namespace porvale::app::shell::gtk
