// Where a drag of files over the window stands (main thread only), and what each of GTK's
// drag signals makes of it: the event for the page, if any, and what to ask of GTK.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "window/gtk_shell.hpp"

namespace porvale::app::shell::gtk {

struct GtkShell::DropState {
  // Names one drag for as long as it lasts, and never another one after it (0: none).
  using DragId = std::uint64_t;

  // What one signal leads to.
  struct Step {
    std::optional<FileDrop> deliver;  // the event for the page
    bool ask_paths = false;           // ask GTK for the dragged paths
    bool finish = false;              // the drop is over: finish it with GTK
    bool refuse = false;              // ... as not taken
  };

  DragId drag = 0;             // the drag over the window, whose paths are wanted
  // The dropped drags that others overtook before their paths came, each finished with GTK
  // once its paths come, however many came after it.
  std::vector<DragId> abandoned;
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
  Step motion(DragId id, double at_x, double at_y);
  // GTK says the drag left; it says so right before a drop as well.
  void leave(DragId id);
  // A turn of the loop after a leave: the leave, unless a drop or a motion came meanwhile.
  Step leave_settled();
  Step drop(DragId id, double at_x, double at_y);
  // The paths asked for drag `id` arrived. They count only for the drag they were asked
  // for: a slow answer of a drag that has gone is dropped, whatever the drag now over the
  // window waits for.
  Step data(DragId id, std::vector<std::string> arrived);

 private:
  // `id` is the drag over the window from now on.
  void take(DragId id);
  void forget();
};

// The id of the drag a context belongs to: a number of its own, kept on the context, so a
// freed context whose address comes back for the next drag is still told apart.
GtkShell::DropState::DragId drag_of(GdkDragContext* context);

}  // namespace porvale::app::shell::gtk
