// porvale-harness: the whole native side behind JSON lines on standard input and output.
//   porvale-harness [--sim FIXTURE]
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "harness/empty_port.hpp"
#include "harness/harness_shell.hpp"
#include "lib/run.hpp"
#include "porvale/sim/fixture.hpp"

int main(int argc, char** argv) {
  using namespace porvale;
  std::optional<std::string> fixture;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--sim") == 0 && i + 1 < argc) {
      fixture = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--sim FIXTURE]\n", argv[0]);
      return 2;
    }
  }

  std::shared_ptr<sim::SimPort> sim;
  app::Platform platform;
  if (fixture) {
    auto loaded = sim::load_fixture(*fixture, platform.clock);
    if (!loaded) {
      std::fprintf(stderr, "porvale-harness: %s\n", loaded.error().display().c_str());
      return 2;
    }
    sim = *loaded;
    platform.port = sim;
  } else {
    platform.port = std::make_shared<app::harness::EmptyPort>();
  }
  std::ios::sync_with_stdio(false);
  platform.shell = std::make_shared<app::harness::HarnessShell>(std::cin, std::cout, sim);
  return app::app_main(std::move(platform));
}
