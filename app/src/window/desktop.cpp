// What the shell asks of the desktop: opening a file in its default application and
// showing a path in the file manager (reveal.hpp). Programs start from an argument
// vector, never a shell.
#include <fmt/format.h>

#include "window/drag_out.hpp"
#include "window/gtk_shell.hpp"
#include "window/reveal.hpp"

namespace porvale::app::shell::gtk {

ShellStatus spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return tl::unexpected(std::string("nothing to start"));
  std::vector<gchar*> args;
  for (const auto& a : argv) args.push_back(const_cast<gchar*>(a.c_str()));
  args.push_back(nullptr);
  GError* error = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib reaps the child itself; nothing waits for it.
  const gboolean ok = g_spawn_async(nullptr, args.data(), nullptr,
                                    GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL), nullptr, nullptr,
                                    nullptr, &error);
  if (!ok) {
    std::string why = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return tl::unexpected(fmt::format("could not start {}: {}", argv.front(), why));
  }
  return {};
}

ShellStatus GtkShell::open_path(const std::string& path) { return spawn_detached({"xdg-open", path}); }

ShellStatus GtkShell::reveal_path(const std::string& path) {
  RevealDesktop desktop;
  desktop.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  desktop.spawn = spawn_detached;
  auto shown = reveal_in_file_manager(path, desktop);
  if (desktop.bus != nullptr) g_object_unref(desktop.bus);
  if (!shown) return tl::unexpected(shown.error());
  return {};
}

ShellStatus GtkShell::start_drag(DragOutRequest request) { return start_gtk_drag_out(*this, std::move(request)); }

}  // namespace porvale::app::shell::gtk
