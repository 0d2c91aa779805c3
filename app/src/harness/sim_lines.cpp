/*
 * Turns one control line into a call on the simulated port. Each known operation falls out of the
 * chain to the shared acknowledgement at the end, while a failure returns its error object at
 * once.
 */
#include "harness/sim_lines.hpp"

#include <fmt/format.h>

namespace porvale::app::harness {

shell::Json apply_sim_line(sim::SimPort& sim, const shell::Json& line) {
  auto error = [](std::string text) { return shell::Json{{"error", std::move(text)}}; };
  // The caller must already know that "sim" is present, since at() throws on a missing key.
  const shell::Json& what = line.at("sim");
  if (!what.is_string()) return error("invalid line: \"sim\" must be a text");
  const std::string op = what.get<std::string>();
  if (op == "unplug") {
    sim.unplug();
  } else if (op == "plug") {
    sim.plug();
  } else if (op == "fault") {
    if (!line.contains("fault")) return error("a fault line needs \"fault\"");
    // The fault description is passed on unchecked; the port decides whether it is valid, and its
    // complaint becomes the error text.
    if (auto ok = sim.add_fault(line.at("fault")); !ok) return error(ok.error().display());
  } else if (op == "clear_faults") {
    sim.clear_faults();
  } else if (op == "release_stalls") {
    sim.release_stalls();
  } else {
    return error(fmt::format("unknown sim operation \"{}\"", op));
  }
  return shell::Json{{"ack", "sim"}, {"sim", op}};
}

}  // namespace porvale::app::harness
