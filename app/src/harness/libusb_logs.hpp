// libusb's own messages into the log, at the level the pipeline had when it was built;
// shared by the harness and the program on the real MTP library.
#pragma once

#include <memory>
#include <string_view>

#include "logging/library_logs.hpp"
#include "porvale/mtp/usb_log.hpp"

namespace porvale::app::harness {

inline void connect_libusb_logs(std::shared_ptr<logging::LibraryLogBridge> bridge) {
  const int level = logging::libusb_level_for(bridge->max_level());
  mtp::set_usb_log_handler([bridge](int l, std::string_view message) { bridge->libusb_record(l, message); }, level);
}

}  // namespace porvale::app::harness
