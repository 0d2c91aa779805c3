// The hotplug watch: forwards arrivals and departures of MTP devices to the page and,
// when the session's own device leaves, takes that session out of the slot without
// talking to the device (it is gone).
#include <cstdio>

#include <fmt/format.h>

#include "session/device_watch.hpp"
#include "frame/events.hpp"
#include "session/commands.hpp"
#include "session/session_state.hpp"
#include "porvale/engine/records_json.hpp"

namespace porvale::app::session {
namespace {

// Whether the departed device is the one the stored session runs on, by the session's
// SerialNumber. A departure without a serial counts as the session's device unless the
// session's serial is still listed.
bool is_session_device(const frame::AppHandle& app, const engine::Device& session, const engine::DeviceListing& departed) {
  const std::string& serial = session.device_info().serial_number;
  if (departed.serial) return *departed.serial == serial;
  auto listed = engine::Device::list_devices(app.env());
  if (!listed) return true;
  for (const auto& device : *listed)
    if (device.serial && *device.serial == serial) return false;
  return true;
}

void on_departure(const frame::AppHandle& app, const engine::DeviceListing& departed) {
  if (auto ejected = app.state<EjectedFlag>()) ejected->value = false;
  std::optional<engine::Device> dropped;
  if (auto slot = app.state<SessionSlot>()) {
    std::lock_guard lk(slot->mu);
    if (slot->device && is_session_device(app, *slot->device, departed)) {
      dropped = std::move(slot->device);
      slot->device.reset();
    }
  }
  // Dropped without CloseSession, after the lock: handles other commands still hold keep
  // the library's session until they finish, and their requests not yet sent fail at once.
  if (dropped) dropped->core().end();
  dropped.reset();
  frame::events::emit(app, frame::events::kDeviceDisconnected, engine::to_json(departed));
}

}  // namespace

void run_hotplug_watch(const frame::AppHandle& app, const StartDeviceWatch& start, std::stop_token stop) {
  auto watch = start();
  if (!watch) {
    std::fputs(fmt::format("Failed to start device hotplug watch: {}\n", watch.error().text()).c_str(), stderr);
    return;
  }
  while (auto change = (*watch)->next(stop)) {
    if (change->kind == DeviceChange::Kind::Arrived) {
      frame::events::emit(app, frame::events::kDeviceConnected, engine::to_json(change->device));
    } else {
      on_departure(app, change->device);
    }
  }
}

void hotplug_watch_task(frame::AppHandle app, std::stop_token stop) {
  auto watch = app.state<DeviceWatch>();
  if (!watch || !watch->start) return;
  run_hotplug_watch(app, watch->start, stop);
}

}  // namespace porvale::app::session
