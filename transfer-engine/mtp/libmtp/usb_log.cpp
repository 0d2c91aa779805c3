#include "porvale/mtp/usb_log.hpp"

#include <libusb-1.0/libusb.h>

#include <cstdlib>
#include <string>

namespace porvale::mtp {
namespace {

// Kept for the life of the process: libusb may call back from any of its threads.
UsbLogHandler*& installed() {
  static UsbLogHandler* handler = nullptr;
  return handler;
}

void LIBUSB_CALL on_usb_log(libusb_context*, enum libusb_log_level level, const char* message) {
  if (UsbLogHandler* handler = installed(); handler != nullptr && message != nullptr)
    (*handler)(static_cast<int>(level), message);
}

}  // namespace

void set_usb_log_handler(UsbLogHandler handler, int max_level) {
  if (installed() != nullptr) return;
  installed() = new UsbLogHandler(std::move(handler));
  // Every context libusb makes from now on (ours, the hotplug watch's, libmtp's own)
  // takes its level from LIBUSB_DEBUG; a level the user set there wins.
  if (std::getenv("LIBUSB_DEBUG") == nullptr) ::setenv("LIBUSB_DEBUG", std::to_string(max_level).c_str(), 1);
  libusb_set_option(nullptr, LIBUSB_OPTION_LOG_LEVEL, max_level);
  libusb_set_log_cb(nullptr, on_usb_log, LIBUSB_LOG_CB_GLOBAL);
}

}  // namespace porvale::mtp
