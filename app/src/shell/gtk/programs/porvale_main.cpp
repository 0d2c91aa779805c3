// Porvale: the program on the real MTP library.
#include "shell/gtk/programs/program.hpp"

#ifdef PORVALE_HAVE_LIBMTP
#include "logging/library_logs.hpp"
#include "porvale/mtp/hotplug.hpp"
#include "porvale/mtp/libmtp_port.hpp"
#include "porvale/mtp/usb_log.hpp"
#include "session/device_watch.hpp"
#else
#include "shell/gtk/programs/sample_device.hpp"
#endif

// Hands run_program its device port, chosen at build time: with PORVALE_HAVE_LIBMTP the libmtp
// one, plus a hotplug watch and USB logging, otherwise the simulated one without options.
int main() {
#ifdef PORVALE_HAVE_LIBMTP
  using namespace porvale;
  app::shell::gtk::ProgramOptions options;
  // A factory is passed, so no HotplugSource exists until the lambda is called.
  options.watch = app::session::hotplug_device_watch([] { return std::make_unique<mtp::HotplugSource>(); });
  options.more_logs = [](std::shared_ptr<app::logging::LibraryLogBridge> bridge) {
    auto route = app::logging::libusb_log_route(std::move(bridge));
    // Moving the handler out leaves max_level intact, so argument evaluation order does not
    // matter.
    mtp::set_usb_log_handler(std::move(route.handler), route.max_level);
  };
  return app::shell::gtk::run_program(std::make_shared<mtp::LibmtpPort>(), std::move(options));
#else
  // Built without the MTP library: the simulated sample device stands in.
  return porvale::app::shell::gtk::run_program(porvale::app::shell::gtk::sample_device_port());
#endif
}
