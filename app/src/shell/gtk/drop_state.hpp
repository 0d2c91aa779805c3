// Where a drag of files over the window stands (main thread only).
#pragma once

#include <string>
#include <vector>

#include "shell/gtk/gtk_shell.hpp"

namespace porvale::app::shell::gtk {

struct GtkShell::DropState {
  bool inside = false;         // enter seen, no leave or drop yet
  bool dropping = false;       // dropped, waiting for the paths
  bool leave_pending = false;  // a leave that may be the start of a drop
  bool paths_known = false;    // the dragged paths have arrived
  std::vector<std::string> paths;
  double x = 0;
  double y = 0;
};

}  // namespace porvale::app::shell::gtk
