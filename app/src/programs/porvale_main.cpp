// Porvale: the program on the real MTP library.
#include "programs/program.hpp"
#include "programs/program_args.hpp"

#ifdef PORVALE_HAVE_LIBMTP
#include "logging/library_logs.hpp"
#include "porvale/mtp/hotplug.hpp"
#include "porvale/mtp/libmtp_port.hpp"
#include "porvale/mtp/usb_log.hpp"
#include "session/device_watch.hpp"
#else
#include "programs/sample_device.hpp"
#endif

// Reads the arguments before anything is set up, so --help, --version or a wrong argument ends the
// program without a window or a device port. The usage lists no options of its own, so those two
// are the only ones accepted.
int main(int argc, char** argv) {
  porvale::app::shell::gtk::ProgramArgs read;
  const porvale::app::shell::gtk::ProgramUsage usage{
      "porvale", "Porvale, a file manager for phones and other devices that speak MTP, in a window of its own.", {}};
  if (auto stop = porvale::app::shell::gtk::stop_after_reading(usage, argc, argv, read)) return *stop;
#ifdef PORVALE_HAVE_LIBMTP
  using namespace porvale;
  app::shell::gtk::ProgramOptions options;
  // Hands over a way to make the hotplug source rather than a source, so none exists until the
  // watch asks for it.
  options.watch = app::session::hotplug_device_watch([] { return std::make_unique<mtp::HotplugSource>(); });
  options.more_logs = [](std::shared_ptr<app::logging::LibraryLogBridge> bridge) {
    auto route = app::logging::libusb_log_route(std::move(bridge));
    // Moving the handler out leaves route.max_level untouched, so the order in which the arguments
    // are evaluated does not matter.
    mtp::set_usb_log_handler(std::move(route.handler), route.max_level);
  };
  return app::shell::gtk::run_program(std::make_shared<mtp::LibmtpPort>(), std::move(options));
#else
  // Built without the MTP library: the simulated sample device stands in.
  return porvale::app::shell::gtk::run_program(porvale::app::shell::gtk::sample_device_port());
#endif
}
