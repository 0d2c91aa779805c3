// WebKit's automation for the window (see gtk_automation.cpp). Linked into porvale-sim
// and the window's tests only; the shipped program has none of it.
#pragma once

namespace porvale::app::shell::gtk {

class GtkShell;

// Lets WebKitWebDriver drive `shell`'s window when the driver started this process;
// otherwise the window stays an ordinary one. Call before the shell runs.
void allow_web_driver(GtkShell& shell);

}  // namespace porvale::app::shell::gtk
