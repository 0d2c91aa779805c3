// Which of GDK's backends the window runs on. Dragging files out speaks the X direct-save
// protocol, which exists only on X11: on a Wayland session that also offers X11
// (XWayland) the window asks for the X11 backend, so its drops reach the file managers
// that accept them. A backend the user chose with GDK_BACKEND is kept as it is.
#pragma once

#include <optional>
#include <string>

namespace porvale::app::shell::gtk {

// The backends to allow, in order of preference, from the values of GDK_BACKEND, WAYLAND_DISPLAY and DISPLAY
// (null when unset); none to leave GDK's own choice.
std::optional<std::string> preferred_gdk_backend(const char* gdk_backend, const char* wayland_display,
                                                 const char* display);

// Applies the choice for this process's environment. Call before GTK opens its display.
void choose_gdk_backend();

// Why the window could not open when GTK found no display, and what to do, from the values
// of DISPLAY and WAYLAND_DISPLAY (null when unset): a clause that follows "could not run its
// window: ".
std::string no_display_text(const char* display, const char* wayland_display);
std::string no_display_text();

}  // namespace porvale::app::shell::gtk
