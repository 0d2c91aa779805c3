// The hotplug watch of the simulated device: every unplug (also an "unplug" fault) is a
// departure of each device the port lists while plugged in, every plug-in after it an
// arrival of each. The port is listened to from the moment the watch is made; it can be
// started once.
#pragma once

#include <memory>

#include "session/device_watch.hpp"
#include "porvale/sim/sim_port.hpp"

namespace porvale::app::harness {

[[nodiscard]] session::StartDeviceWatch sim_device_watch(std::shared_ptr<sim::SimPort> port);

}  // namespace porvale::app::harness
