// Porvale: the program on the real MTP library.
#include "shell/gtk/programs/program.hpp"

#ifdef PORVALE_HAVE_LIBMTP
#include "harness/libmtp_device_watch.hpp"
#include "porvale/mtp/libmtp_port.hpp"
#include "harness/libusb_logs.hpp"
#endif

int main() {
#ifdef PORVALE_HAVE_LIBMTP
  return porvale::app::run_program(
      std::make_shared<porvale::mtp::LibmtpPort>(), porvale::app::harness::libmtp_device_watch(),
      porvale::app::harness::connect_libusb_logs);
#else
  // Built without the MTP library: the simulated sample device stands in.
  return porvale::app::run_program(porvale::app::sample_device_port());
#endif
}
