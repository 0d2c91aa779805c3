// The harness's inspection lines: what the simulated device holds right now, so an
// end-to-end check can compare the page with the device without a second program.
#pragma once

#include <string>

#include "shell/shell.hpp"
#include "porvale/sim/sim_port.hpp"

namespace porvale::app::harness {

// True for the "sim" operations handled here ("find", "children", "content",
// "requests", "clear_requests").
[[nodiscard]] bool is_inspection(const std::string& op);

// The answer line of one inspection: {"ack":"sim","sim":op,...} or {"error":...}.
[[nodiscard]] shell::Json inspect(sim::SimPort& sim, const std::string& op, const shell::Json& line);

}  // namespace porvale::app::harness
