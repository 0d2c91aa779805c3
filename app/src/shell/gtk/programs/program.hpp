// What both programs share: the GTK shell, the embedded page and acknowledgements, and
// the frame's start sequence, on the MTP port each program brings.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "lib/device_watch.hpp"
#include "logging/library_logs.hpp"
#include "porvale/mtp/port.hpp"

namespace porvale::app {

// Hooks a library's own logging into the program's log (GLib's is always hooked).
using ConnectLibraryLogs = std::function<void(std::shared_ptr<logging::LibraryLogBridge>)>;

// Runs the program on `port`, with `watch` (when given) as the source of device arrivals
// and departures for the hotplug watch; the process's exit status.
int run_program(std::shared_ptr<mtp::Port> port, StartDeviceWatch watch = {}, ConnectLibraryLogs more_logs = {});

// The simulated sample device (app/fixtures/sample-device.json), compiled in.
std::span<const std::uint8_t> sample_device_json();

// The sample device as a port; exits with a message when the fixture is unusable.
std::shared_ptr<mtp::Port> sample_device_port();

}  // namespace porvale::app
