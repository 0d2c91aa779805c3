// Where WebKit paints the page. On the GPU path it paints through GL; when the only GL
// the display offers is a software rasterizer (a virtual display, a machine without GPU
// drivers, most virtual machines), that path costs more CPU than WebKit's own CPU painter
// and a scrolled list drops to about two thirds of the frames. The window then asks
// WebKit to paint on the CPU, unless the user set that choice themselves.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace porvale::app::shell::gtk {

// The environment variable WebKit reads in its web process to paint on the CPU.
inline constexpr const char* kCpuPaintingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// Whether a GL_RENDERER string names a software rasterizer.
bool is_software_renderer(std::string_view renderer);

// Whether to ask WebKit to paint on the CPU, from the user's own value of the variable
// (null when unset) and the renderer of the display's GL (none when no GL could be made:
// WebKit then finds that out itself).
bool ask_for_cpu_painting(const char* user_value, const std::optional<std::string>& renderer);

// Applies the choice for this process's environment: call after GTK opened its display
// and before the web process starts.
void choose_painting();

}  // namespace porvale::app::shell::gtk
