// The simulated device's control lines ({"sim": "unplug"}, "plug", "fault",
// "clear_faults", "release_stalls"; see README.md beside this file), shared by the harness
// and porvale-sim's test control.
#pragma once

#include "porvale/sim/sim_port.hpp"
#include "shell/shell.hpp"

namespace porvale::app::harness {

// Applies one "sim" line to the device; the line to write back: {"ack": "sim", ...} or
// {"error": why}.
[[nodiscard]] shell::Json apply_sim_line(sim::SimPort& sim, const shell::Json& line);

}  // namespace porvale::app::harness
