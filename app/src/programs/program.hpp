// What both programs share: the GTK shell, the embedded page and acknowledgements, and
// the frame's start sequence, on the MTP port each program brings.
#pragma once

#include <functional>
#include <memory>

#include "session/device_watch.hpp"
#include "logging/library_logs.hpp"
#include "porvale/mtp/port.hpp"
#include "shell/shell.hpp"

namespace porvale::app::shell::gtk {

// Hooks a library's own logging into the program's log (GLib's is always hooked).
using ConnectLibraryLogs = std::function<void(std::shared_ptr<logging::LibraryLogBridge>)>;

class GtkShell;

struct ProgramOptions {
  // The source of device arrivals and departures for the hotplug watch, when given.
  session::StartDeviceWatch watch;
  // Prepares the window before it runs (porvale-sim lets WebKitWebDriver drive it).
  std::function<void(GtkShell&)> prepare_window;
  // More library logging to hook in.
  ConnectLibraryLogs more_logs;
  // The shell the program runs on, made around its window shell; the window itself
  // when not given.
  std::function<std::shared_ptr<Shell>(std::shared_ptr<GtkShell>)> shell;
};

// Runs the program on `port`; the process's exit status.
int run_program(std::shared_ptr<mtp::Port> port, ProgramOptions options = {});

}  // namespace porvale::app::shell::gtk
