/*
 * Assembles a Platform from the GTK shell, the caller's MTP port and the embedded page, then hands
 * it to app_main, whose result becomes the exit status.
 */
#include "shell/gtk/programs/program.hpp"

#include <cstdio>
#include <cstdlib>

#include "lib/acknowledgements.hpp"
#include "lib/run.hpp"
#include "shell/gtk/embedded.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/page_server.hpp"

namespace porvale::app {

int run_program(std::shared_ptr<mtp::Port> port, StartDeviceWatch watch) {
  install_acknowledgements_text([] {
    // A failed decompression yields a short substitute text instead of an error.
    auto text = brotli_decompress(acknowledgements_brotli());
    return text ? *text : std::string("# Porvale Acknowledgements\n\nThe list could not be read.\n");
  });
  Platform platform;
  platform.shell = std::make_shared<GtkShell>();
  platform.port = std::move(port);
  platform.assets = embedded_page_assets();
  // An empty watch leaves before_run unset.
  if (watch) platform.before_run = [watch](Application& a) { install_device_watch(a, watch); };
  return app_main(std::move(platform));
}

}  // namespace porvale::app
