// libusb's own messages reach the handler the program installs, at libusb's levels.
#include <libusb-1.0/libusb.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "porvale/mtp/usb_log.hpp"

namespace porvale::mtp {
namespace {

// The handler stays installed for the process, so what it fills lives as long.
struct Seen {
  std::mutex mu;
  std::vector<std::pair<int, std::string>> messages;
};
Seen& seen() {
  static Seen s;
  return s;
}

TEST(UsbLog, MessagesOfAContextMadeLaterReachTheHandler) {
  set_usb_log_handler(
      [](int level, std::string_view message) {
        std::lock_guard lk(seen().mu);
        seen().messages.emplace_back(level, std::string(message));
      },
      LIBUSB_LOG_LEVEL_DEBUG);
  libusb_context* ctx = nullptr;
  if (libusb_init(&ctx) == 0) libusb_exit(ctx);
  std::lock_guard lk(seen().mu);
  ASSERT_FALSE(seen().messages.empty()) << "libusb reports its start at the debug level";
  for (const auto& [level, message] : seen().messages) {
    EXPECT_GE(level, LIBUSB_LOG_LEVEL_ERROR) << message;
    EXPECT_LE(level, LIBUSB_LOG_LEVEL_DEBUG) << message;
  }
}

}  // namespace
}  // namespace porvale::mtp
