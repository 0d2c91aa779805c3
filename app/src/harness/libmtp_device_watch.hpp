// The hotplug watch of real devices: libusb's arrivals and departures of MTP devices,
// through LibmtpPort's HotplugSource. Devices already attached when the watch starts are
// not arrivals and are not reported (the probe finds them). Header only, for the
// executables that link the libmtp adapter.
#pragma once

#include <memory>

#include "session/device_watch.hpp"
#include "porvale/mtp/hotplug.hpp"

namespace porvale::app::harness {

class LibmtpDeviceEvents final : public session::DeviceEvents {
 public:
  LibmtpDeviceEvents() = default;
  mtp::MtpStatus start() {
    return source_.start([queue = queue_](const mtp::HotplugEvent& event) {
      if (event.already_attached) return;
      queue->push({event.kind == mtp::HotplugEvent::Kind::Arrived ? session::DeviceChange::Kind::Arrived
                                                                   : session::DeviceChange::Kind::Left,
                   event.device});
    });
  }
  std::optional<session::DeviceChange> next(std::stop_token stop) override { return queue_->next(stop); }

 private:
  std::shared_ptr<session::DeviceChangeQueue> queue_ = std::make_shared<session::DeviceChangeQueue>();
  mtp::HotplugSource source_;  // destroyed first: its callbacks end before the queue goes
};

[[nodiscard]] inline session::StartDeviceWatch libmtp_device_watch() {
  return []() -> mtp::MtpResult<std::unique_ptr<session::DeviceEvents>> {
    auto events = std::make_unique<LibmtpDeviceEvents>();
    if (auto started = events->start(); !started) return tl::unexpected(started.error());
    return std::unique_ptr<session::DeviceEvents>(std::move(events));
  };
}

}  // namespace porvale::app::harness
