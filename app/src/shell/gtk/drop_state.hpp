// Where a drag of files over the window stands (main thread only), and what each of GTK's
// drag signals makes of it: the event for the page, if any, and what to ask of GTK.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/gtk/gtk_shell.hpp"

namespace porvale::app::shell::gtk {

struct GtkShell::DropState {
  // What one signal leads to.
  struct Step {
    std::optional<FileDrop> deliver;  // the event for the page
    bool ask_paths = false;           // ask GTK for the dragged paths
    bool finish = false;              // the drop is taken: finish it with GTK
  };

  bool inside = false;         // enter seen, no leave or drop yet
  bool dropping = false;       // dropped, waiting for the paths
  bool leave_pending = false;  // a leave that may be the start of a drop
  bool paths_known = false;    // the dragged paths have arrived
  std::vector<std::string> paths;
  double x = 0;
  double y = 0;

  // The pointer moved over the window. The paths go to the page once, with the enter (and
  // again with the drop): an over only keeps the page's overlay shown, and a drag of
  // thousands of files would otherwise send them all at every move of the pointer.
  Step motion(double at_x, double at_y);
  // GTK says the drag left; it says so right before a drop as well.
  void leave();
  // A turn of the loop after a leave: the leave, unless a drop or a motion came meanwhile.
  Step leave_settled();
  Step drop(double at_x, double at_y);
  // The dragged paths arrived.
  Step data(std::vector<std::string> arrived);
};

}  // namespace porvale::app::shell::gtk
