// The simulated sample device (app/fixtures/sample-device.json), compiled into the
// programs that run on it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "porvale/sim/sim_port.hpp"

namespace porvale::app::shell::gtk {

// The fixture's JSON text.
std::span<const std::uint8_t> sample_device_json();

// The sample device; exits with a message when the fixture is unusable.
std::shared_ptr<sim::SimPort> sample_device_port();

}  // namespace porvale::app::shell::gtk
