// porvale-harness: the whole native side behind JSON lines on standard input and output.
//   porvale-harness [--sim FIXTURE] [--record-requests]
// Without --sim it runs on LibmtpPort (the real devices) when libmtp was found at build time.
// --record-requests keeps the simulated device's request record for the tests that read it.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "harness/harness_shell.hpp"
#include "harness/sim_device_watch.hpp"
#include "frame/run.hpp"
#include "porvale/mtp/empty_port.hpp"
#include "porvale/sim/fixture.hpp"
#include "session/device_watch.hpp"
#include "session/subsystem.hpp"
#include "transfers/subsystem.hpp"
#ifdef PORVALE_HAVE_LIBMTP
#include "logging/library_logs.hpp"
#include "porvale/mtp/hotplug.hpp"
#include "porvale/mtp/libmtp_port.hpp"
#include "porvale/mtp/usb_log.hpp"
#endif

int main(int argc, char** argv) {
  using namespace porvale;
  std::optional<std::string> fixture;
  bool record_requests = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--sim") == 0 && i + 1 < argc) {
      fixture = argv[++i];
    } else if (std::strcmp(argv[i], "--record-requests") == 0) {
      record_requests = true;
    } else {
      std::fprintf(stderr, "usage: %s [--sim FIXTURE] [--record-requests]\n", argv[0]);
      return 2;
    }
  }

  std::shared_ptr<sim::SimPort> sim;
  app::frame::Platform platform;
  platform.subsystems = {app::session::session_subsystem(), app::transfers::transfers_subsystem()};
  if (fixture) {
    auto loaded = sim::load_fixture(*fixture, platform.clock);
    if (!loaded) {
      std::fprintf(stderr, "porvale-harness: %s\n", loaded.error().display().c_str());
      return 2;
    }
    sim = *loaded;
    // A line a call, for good, unless a test is going to read them.
    sim->record_requests(record_requests);
    platform.port = sim;
  } else {
#ifdef PORVALE_HAVE_LIBMTP
    // Without a fixture the harness runs on the real MTP library, like the program.
    platform.port = std::make_shared<mtp::LibmtpPort>();
#else
    platform.port = std::make_shared<mtp::EmptyPort>();
#endif
  }
  // The hotplug watch: the simulated device's plug state, or libusb's for real devices.
  app::session::StartDeviceWatch watch;
  if (sim) {
    watch = app::harness::sim_device_watch(sim);
  } else {
#ifdef PORVALE_HAVE_LIBMTP
    watch = app::session::hotplug_device_watch([] { return std::make_unique<mtp::HotplugSource>(); });
#endif
  }
#ifdef PORVALE_HAVE_LIBMTP
  // libusb's own messages, as in the program (the harness has no GLib of its own).
  platform.connect_library_logs = [](std::shared_ptr<app::logging::LibraryLogBridge> bridge) {
    auto route = app::logging::libusb_log_route(std::move(bridge));
    mtp::set_usb_log_handler(std::move(route.handler), route.max_level);
  };
#endif
  if (watch) platform.before_run = [watch](app::frame::Application& a) { app::session::install_device_watch(a, watch); };
  std::ios::sync_with_stdio(false);
  platform.shell = std::make_shared<app::harness::HarnessShell>(std::cin, std::cout, sim);
  return app::frame::app_main(std::move(platform));
}
