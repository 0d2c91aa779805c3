// The port on this machine, which has no USB devices: an empty list and no device to open.
#include <gtest/gtest.h>

#include <stop_token>
#include <vector>

#include "porvale/mtp/hotplug.hpp"
#include "porvale/mtp/libmtp_port.hpp"

namespace porvale::mtp {
namespace {

TEST(LibmtpPort, NothingAttachedIsAnEmptyList) {
  LibmtpPort port;
  auto devices = port.enumerate();
  ASSERT_TRUE(devices) << devices.error().text();
  EXPECT_TRUE(devices->empty());
}

TEST(LibmtpPort, OpeningWithNothingAttachedFindsNoDevice) {
  LibmtpPort port;
  auto session = port.open(OpenOptions{});
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().kind, MtpErrorKind::NoDeviceFound);
  EXPECT_EQ(session.error().text(), "no device found");
}

TEST(Hotplug, StartsOnceAndStops) {
  std::vector<HotplugEvent> events;
  HotplugSource source;
  auto started = source.start([&](const HotplugEvent& e) { events.push_back(e); });
  if (!started) {
    // Only a libusb without hotplug support (or one that cannot start) may refuse.
    EXPECT_TRUE(started.error().kind == MtpErrorKind::NotSupported || started.error().kind == MtpErrorKind::Io);
    return;
  }
  auto again = source.start([](const HotplugEvent&) {});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, MtpErrorKind::Busy);
  source.stop();
  source.stop();
  EXPECT_TRUE(events.empty());  // no USB devices here
  // Stopped, it can start again.
  EXPECT_TRUE(source.start([](const HotplugEvent&) {}));
}

TEST(Hotplug, AStopTokenEndsTheWatch) {
  std::stop_source stop;
  HotplugSource source;
  if (!source.start([](const HotplugEvent&) {}, stop.get_token())) GTEST_SKIP() << "no hotplug support here";
  stop.request_stop();
  source.stop();  // joins the threads the token already ended
  EXPECT_TRUE(source.start([](const HotplugEvent&) {}));
}

}  // namespace
}  // namespace porvale::mtp
