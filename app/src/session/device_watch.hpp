// Arrivals and departures of MTP devices, free of any toolkit and library: the program
// gives the application a way to start a watch (libusb's hotplug for real devices, the
// plug state of the simulated device in the harness), and the hotplug task reads the
// watch's stream and tells the page.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "porvale/engine/records.hpp"
#include "porvale/mtp/hotplug_watch.hpp"
#include "porvale/mtp/port.hpp"
#include "frame/application.hpp"

namespace porvale::app::session {

struct DeviceChange {
  enum class Kind { Arrived, Left };
  Kind kind = Kind::Arrived;
  // The library's description of the device; a departing device's may lack its serial.
  engine::DeviceListing device;
};

// A running watch: its changes, one at a time, in the order they happened.
class DeviceEvents {
 public:
  virtual ~DeviceEvents() = default;
  // Waits for the next change; nullopt once the watch has ended or `stop` is requested.
  virtual std::optional<DeviceChange> next(std::stop_token stop) = 0;
};

// Starts a watch: its stream, or the MTP library's error.
using StartDeviceWatch = std::function<mtp::MtpResult<std::unique_ptr<DeviceEvents>>()>;

// The managed value through which the program hands the hotplug task its watch. Without
// one (a port that cannot watch) the task ends at once.
struct DeviceWatch {
  StartDeviceWatch start;
};

// Registers the watch with the application; call before the shell runs.
void install_device_watch(frame::Application& app, StartDeviceWatch start);

// The changes a library reports on threads of its own, queued for DeviceEvents::next.
class DeviceChangeQueue {
 public:
  void push(DeviceChange change);
  // The watch has ended: next() answers nullopt once the queued changes are read.
  void end();
  std::optional<DeviceChange> next(std::stop_token stop);

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::deque<DeviceChange> changes_;
  bool ended_ = false;
};

// A watch on a library's hotplug source (libusb's for real devices), made by `make` each
// time the watch starts: its arrivals and departures. Devices already attached when it
// starts are not arrivals and are not reported (the probe finds them).
[[nodiscard]] StartDeviceWatch hotplug_device_watch(std::function<std::unique_ptr<mtp::HotplugWatch>()> make);

// The hotplug watch on `start` (what hotplug_watch_task runs): "device:connected" with
// the listing of each arrival, "device:disconnected" with that of each departure, and a
// departure of the session's own device drops the session without CloseSession. Returns
// when the watch cannot start (one line on standard error), ends, or `stop` is requested.
void run_hotplug_watch(const frame::AppHandle& app, const StartDeviceWatch& start, std::stop_token stop);

}  // namespace porvale::app::session
