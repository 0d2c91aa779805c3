/*
 * Assembles the frame's Platform from the shared parts and the caller's options, then gives
 * control to frame::app_main, whose result is the exit status. What the options bring is wrapped
 * in callbacks that the frame calls later.
 */
#include "programs/program.hpp"

#include <cstdio>
#include <cstdlib>

#include "frame/acknowledgements.hpp"
#include "frame/run.hpp"
#include "session/subsystem.hpp"
#include "window/embedded.hpp"
#include "window/glib_logs.hpp"
#include "window/gtk_shell.hpp"
#include "window/page_server.hpp"
#include "programs/session_bus.hpp"
#include "transfers/subsystem.hpp"

namespace porvale::app::shell::gtk {

int run_program(std::shared_ptr<mtp::Port> port, ProgramOptions options) {
  keep_off_absent_session_bus();
  frame::install_acknowledgements_text([] {
    auto text = brotli_decompress(acknowledgements_brotli());
    return text ? *text : std::string("# Porvale Acknowledgements\n\nThe list could not be read.\n");
  });
  frame::Platform platform;
  platform.subsystems = {session::session_subsystem(), transfers::transfers_subsystem()};
  auto window = std::make_shared<GtkShell>();
  // The window is prepared before options.shell may wrap it, so a wrapping shell receives it
  // already set up.
  if (options.prepare_window) options.prepare_window(*window);
  platform.shell = options.shell ? options.shell(window) : window;
  platform.port = std::move(port);
  platform.assets = embedded_page_assets();
  platform.connect_library_logs = [more_logs = std::move(options.more_logs)](
                                      std::shared_ptr<logging::LibraryLogBridge> bridge) {
    // GLib's hook gets a copy of the bridge because the pointer is moved away on the next line.
    install_glib_log_writer(bridge);
    if (more_logs) more_logs(std::move(bridge));
  };
  if (auto watch = std::move(options.watch))
    platform.before_run = [watch](frame::Application& a) { session::install_device_watch(a, watch); };
  return frame::app_main(std::move(platform));
}

}  // namespace porvale::app::shell::gtk
