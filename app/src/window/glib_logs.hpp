// GLib's log writer (GTK, GDK and WebKit's messages in this process) fed into the
// program's log through the library bridge.
#pragma once

#include <memory>

#include "logging/library_logs.hpp"

namespace porvale::app::shell::gtk {

// Installs the process's GLib log writer once; later calls do nothing. Each record also
// goes on to GLib's default writer, so the terminal shows what it always showed.
void install_glib_log_writer(std::shared_ptr<logging::LibraryLogBridge> bridge);

}  // namespace porvale::app::shell::gtk
