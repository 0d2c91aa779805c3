// libusb's own messages (it logs through a callback of its own), handed to the program.
#pragma once

#include <functional>
#include <string_view>

namespace porvale::mtp {

// Receives libusb's level (1 error, 2 warning, 3 info, 4 debug) and the message text.
using UsbLogHandler = std::function<void(int level, std::string_view message)>;

// Sends the messages of every libusb context in the process, up to `max_level` (0 for
// none), to `handler`. Call once, at start, before the port is used and before other
// threads run (it sets LIBUSB_DEBUG for the contexts made later).
void set_usb_log_handler(UsbLogHandler handler, int max_level);

}  // namespace porvale::mtp
