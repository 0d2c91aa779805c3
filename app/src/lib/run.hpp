// Process start: `app_main` calls `run`, which prepares the log pipeline, sweeps the
// temporary folder, builds the application with its managed values, menu, menu handler,
// setup step and dispatcher, builds the application context on a thread with an 8 MiB
// stack, and runs the window shell's loop. `setup_app` is the step the shell calls once
// it has made the application: it connects the log sink to the page, logs
// "Porvale started" and starts the device probe and the hotplug watch.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <tl/expected.hpp>

#include "logging/library_logs.hpp"
#include "logging/pipeline.hpp"
#include "logging/temp_dir.hpp"
#include "porvale/engine/clock.hpp"
#include "porvale/mtp/port.hpp"
#include "shell/app_context.hpp"
#include "shell/application.hpp"

namespace porvale::app {

// What the executable runs the program on: its window shell, its MTP library and its
// embedded front end. The defaults serve the program; tests replace them.
struct Platform {
  std::shared_ptr<Shell> shell;
  std::shared_ptr<mtp::Port> port;
  std::shared_ptr<engine::Clock> clock = engine::system_clock();
  AssetTable assets;
  std::size_t workers = 16;
  // Hooks the libraries' own logging (GLib, libusb) into the pipeline; optional.
  std::function<void(std::shared_ptr<logging::LibraryLogBridge>)> connect_library_logs;
  // The temporary folder lookup and the log pipeline's options.
  std::function<engine::Result<std::filesystem::path>()> temp_dir = [] { return logging::temp_dir(); };
  logging::LogPipelineOptions log_options;
  // Called with the built application just before the shell runs (tests look inside).
  std::function<void(Application&)> before_run;
};

// Why start-up stopped: the line for standard error and the process's exit status.
struct StartFailure {
  std::string message;
  int exit_status = 101;
};

// The start sequence; returns when the shell's loop has ended without error.
tl::expected<void, StartFailure> run(Platform platform);

// The setup step: see above. Always succeeds.
void setup_app(const AppHandle& app);

// The executable's entry body: runs the program; on a start failure writes its one line
// to standard error. The process's exit status.
int app_main(Platform platform);

}  // namespace porvale::app
