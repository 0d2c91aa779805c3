#include "window/paint_choice.hpp"

#include <array>
#include <cstdlib>

#include <epoxy/gl.h>
#include <gdk/gdk.h>
#include <glib.h>

namespace porvale::app::shell::gtk {
namespace {

// The renderer of a GL context made on the display, as GTK makes one; none when the
// display has no GL.
std::optional<std::string> display_renderer() {
  GdkScreen* screen = gdk_screen_get_default();
  if (screen == nullptr) return std::nullopt;
  GError* error = nullptr;
  GdkGLContext* context = gdk_window_create_gl_context(gdk_screen_get_root_window(screen), &error);
  std::optional<std::string> renderer;
  if (context != nullptr && gdk_gl_context_realize(context, &error)) {
    gdk_gl_context_make_current(context);
    if (const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER)); text != nullptr) renderer = text;
    gdk_gl_context_clear_current();
  }
  if (error != nullptr) g_error_free(error);
  if (context != nullptr) g_object_unref(context);
  return renderer;
}

}  // namespace

bool is_software_renderer(std::string_view renderer) {
  // Mesa's software rasterizers, by the names their GL_RENDERER strings carry.
  static constexpr std::array<std::string_view, 4> names{"llvmpipe", "softpipe", "swrast", "Software Rasterizer"};
  for (const auto name : names)
    if (renderer.find(name) != std::string_view::npos) return true;
  return false;
}

bool ask_for_cpu_painting(const char* user_value, const std::optional<std::string>& renderer) {
  if (user_value != nullptr) return false;
  return renderer && is_software_renderer(*renderer);
}

void choose_painting() {
  const char* user_value = std::getenv(kCpuPaintingVariable);
  if (user_value != nullptr) return;
  if (ask_for_cpu_painting(user_value, display_renderer())) g_setenv(kCpuPaintingVariable, "1", TRUE);
}

}  // namespace porvale::app::shell::gtk
