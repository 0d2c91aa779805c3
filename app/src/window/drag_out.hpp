// Dragging Device Objects out of the window on GTK: the drag runs on the web view with the
// X direct-save protocol (XdndDirectSave0), the desktop's form of a promised file. The
// promised name is set on the drag's source window; on the drop the file manager writes the
// place it chose back into that property and asks for the XdndDirectSave0 selection, which
// is answered at once ("S" once the Objects are queued for writing, "F" when the place is
// not a local path) while the drag-out queue downloads them one after another.
#pragma once

#include "shell/shell.hpp"

namespace porvale::app::shell::gtk {

class GtkShell;

// Begins the drag of `request`'s items on the shell's web view, attached to the mouse
// press that is under way. Main thread.
ShellStatus start_gtk_drag_out(GtkShell& shell, DragOutRequest request);

}  // namespace porvale::app::shell::gtk
