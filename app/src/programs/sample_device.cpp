/*
 * Turns the compiled-in fixture text into a simulated port, ending the process with status 1 when
 * the text does not parse or the fixture does not load.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "porvale/sim/fixture.hpp"
#include "programs/sample_device.hpp"

namespace porvale::app::shell::gtk {

std::shared_ptr<sim::SimPort> sample_device_port() {
  const auto bytes = sample_device_json();
  // Parsed with exceptions off: bad JSON comes back as a discarded value.
  const auto fixture = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (fixture.is_discarded()) {
    std::fprintf(stderr, "porvale-sim: the sample device is not valid JSON\n");
    std::exit(1);
  }
  auto port = sim::load_fixture(fixture, std::filesystem::current_path());
  if (!port) {
    std::fprintf(stderr, "porvale-sim: %s\n", port.error().display().c_str());
    std::exit(1);
  }
  return *port;
}

}  // namespace porvale::app::shell::gtk
