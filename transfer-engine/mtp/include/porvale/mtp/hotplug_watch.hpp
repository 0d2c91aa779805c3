// Arrivals and departures of MTP devices as a port's library reports them, free of the
// library: the libmtp adapter's HotplugSource is one, and the device session turns any
// of them into its device watch.
#pragma once

#include <functional>
#include <stop_token>

#include "porvale/mtp/port.hpp"

namespace porvale::mtp {

struct HotplugEvent {
  enum class Kind { Arrived, Left };
  Kind kind = Kind::Arrived;
  // For a departure, the listing the device had when it arrived (its strings cannot be
  // read any more); a device that left before its arrival was looked at is not reported.
  DeviceListing device;
  // An arrival reported when the watch starts, for a device that was already attached.
  bool already_attached = false;
};

using HotplugCallback = std::function<void(const HotplugEvent&)>;

class HotplugWatch {
 public:
  virtual ~HotplugWatch() = default;
  // Starts the watch: devices already attached are reported first, as arrivals marked
  // already_attached; then each change, one at a time, on a thread of the watch's own. A
  // stop requested on `stop` ends the watch.
  virtual MtpStatus start(HotplugCallback callback, std::stop_token stop = {}) = 0;
  // Ends the watch; no callback runs once it returns.
  virtual void stop() = 0;
};

}  // namespace porvale::mtp
