// WebKit's automation for the window (see gtk_automation.cpp).
#pragma once

#include <webkit2/webkit2.h>

namespace porvale::app::shell::gtk {

class GtkShell;

// Whether WebKitWebDriver started this process for one of its sessions.
[[nodiscard]] bool started_by_web_driver();

// Lets the driver's session drive `shell`'s web view, which must have been made
// controlled by automation on the same context.
void accept_automation(WebKitWebContext* context, GtkShell& shell);

}  // namespace porvale::app::shell::gtk
