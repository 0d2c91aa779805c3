// Arrivals and departures of MTP devices, from libusb's hotplug callbacks. The source
// runs its own libusb context with an event thread and a delivery thread; the callback
// runs on the delivery thread, one event at a time, in the order libusb reported them.
#pragma once

#include <memory>
#include <stop_token>

#include "porvale/mtp/hotplug_watch.hpp"

namespace porvale::mtp {

class HotplugSource final : public HotplugWatch {
 public:
  HotplugSource();
  ~HotplugSource() override;  // stops the watch
  HotplugSource(const HotplugSource&) = delete;
  HotplugSource& operator=(const HotplugSource&) = delete;

  // Starts the watch. Devices already attached are reported first, as arrivals marked
  // already_attached. Fails when libusb has no hotplug support on this system, cannot
  // start, or the watch is already running. A stop requested on `stop` ends the watch:
  // no callback starts after it (the threads are joined by stop() or the destructor).
  MtpStatus start(HotplugCallback callback, std::stop_token stop = {}) override;

  // Ends the watch and joins its threads; no callback runs once it returns. Safe to call
  // more than once. From inside the callback it only asks the watch to end.
  void stop() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace porvale::mtp
