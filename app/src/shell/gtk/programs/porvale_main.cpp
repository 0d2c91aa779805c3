// Porvale: the program on the real MTP library.
#include "shell/gtk/programs/program.hpp"

#ifdef PORVALE_HAVE_LIBMTP
#include "harness/libmtp_device_watch.hpp"
#include "porvale/mtp/libmtp_port.hpp"
#include "harness/libusb_logs.hpp"
#else
#include "shell/gtk/programs/sample_device.hpp"
#endif

int main() {
#ifdef PORVALE_HAVE_LIBMTP
  porvale::app::shell::gtk::ProgramOptions options;
  options.watch = porvale::app::harness::libmtp_device_watch();
  options.more_logs = porvale::app::harness::connect_libusb_logs;
  return porvale::app::shell::gtk::run_program(std::make_shared<porvale::mtp::LibmtpPort>(), std::move(options));
#else
  // Built without the MTP library: the simulated sample device stands in.
  return porvale::app::shell::gtk::run_program(porvale::app::shell::gtk::sample_device_port());
#endif
}
