// porvale-sim: the same program on the simulated sample device shipped with it.
//   porvale-sim [--automation] [--device FIXTURE]
// --automation lets WebKitWebDriver drive the window when the driver started the program;
// --device runs on another simulated device, described by a fixture file (transfer-engine/sim/README.md),
// for benchmarks of big folders; PORVALE_SIM_CONTROL names a test control file (see test_control.hpp).
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "harness/sim_device_watch.hpp"
#include "porvale/sim/fixture.hpp"
#include "window/gtk_automation.hpp"
#include "programs/program.hpp"
#include "programs/program_args.hpp"
#include "programs/sample_device.hpp"
#include "programs/test_control.hpp"

int main(int argc, char** argv) {
  using namespace porvale::app;
  using namespace porvale::app::shell::gtk;
  constexpr ProgramOption kOptions[] = {
      {"--automation", "", "let WebKitWebDriver drive the window it started the program for"},
      {"--device", "FIXTURE", "run on the simulated device the fixture file describes"},
  };
  const ProgramUsage usage{"porvale-sim", "Porvale on a simulated sample device, for trying it out and for tests.",
                           kOptions};
  ProgramArgs read;
  if (auto stop = stop_after_reading(usage, argc, argv, read)) return *stop;
  ProgramOptions options;
  if (read.given.contains("--automation")) options.prepare_window = allow_web_driver;
  const auto fixture = read.given.find("--device");
  const char* device = fixture != read.given.end() ? fixture->second.c_str() : nullptr;
  std::shared_ptr<porvale::sim::SimPort> sim;
  if (device != nullptr) {
    auto loaded = porvale::sim::load_fixture(device);
    if (!loaded) {
      std::fprintf(stderr, "porvale-sim: %s: %s\n", device, loaded.error().display().c_str());
      return 1;
    }
    sim = *loaded;
  } else {
    sim = sample_device_port();
  }
  // Nothing here reads the device's request record, which would grow by a line a call.
  sim->record_requests(false);
  // The cable is pulled and put back only through the test control.
  options.watch = harness::sim_device_watch(sim);
  std::unique_ptr<TestControl> control;
  if (const char* file = std::getenv("PORVALE_SIM_CONTROL"); file != nullptr && *file != '\0') {
    options.shell = [&control, sim, file](std::shared_ptr<GtkShell> window) {
      control = std::make_unique<TestControl>(file, sim, std::move(window));
      return control->shell();
    };
  }
  return run_program(sim, std::move(options));
}
