// Process start: `app_main` calls `run`, which prepares the log pipeline, sweeps the
// temporary folder, builds the application with the parts' and its own managed values,
// menu, menu handler, setup step and dispatcher, builds the application context on a
// thread with an 8 MiB stack, and runs the window shell's loop. `setup_app` is the step
// the shell calls once it has made the application: it connects the log sink to the page,
// logs "Porvale started" and starts the parts' watchers (the device probe, the hotplug
// watch).
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "logging/library_logs.hpp"
#include "logging/pipeline.hpp"
#include "porvale/engine/clock.hpp"
#include "porvale/mtp/port.hpp"
#include "shell/app_context.hpp"
#include "frame/application.hpp"
#include "frame/subsystem.hpp"
#include "frame/temp_dir.hpp"

namespace porvale::app::frame {

// What the executable runs the program on: its window shell, its MTP library, its
// embedded front end and the parts above the frame (the device session, then the
// transfers). The defaults serve the program; tests replace them.
struct Platform {
  std::vector<Subsystem> subsystems;
  std::shared_ptr<shell::Shell> shell;
  std::shared_ptr<mtp::Port> port;
  std::shared_ptr<engine::Clock> clock = engine::system_clock();
  shell::AssetTable assets;
  // Workers of the device lane and of the local lane (Lane).
  std::size_t workers = 16;
  std::size_t local_workers = kLocalWorkers;
  // Hooks the libraries' own logging (GLib, libusb) into the pipeline; optional.
  std::function<void(std::shared_ptr<logging::LibraryLogBridge>)> connect_library_logs;
  // The temporary folder lookup and the log pipeline's options (without paths of its own,
  // the session log is made in that temporary folder).
  std::function<engine::Result<std::filesystem::path>()> temp_dir = [] { return frame::temp_dir(); };
  logging::LogPipelineOptions log_options;
  // Called with the built application just before the shell runs (tests look inside).
  std::function<void(Application&)> before_run;
  // Ends the process when work the program started still runs after the exit's limit
  // (a device that does not answer); app_main makes it end the process at once.
  std::function<void()> abandon;
};

// How long the exit waits for the cancelled transfers and the other tasks to end.
inline constexpr std::chrono::milliseconds kExitWorkLimit{1500};

// Why start-up stopped: the line for standard error and the process's exit status (101
// for a fault of the program, 1 when the window shell could not run or the system refused
// a thread).
struct StartFailure {
  std::string message;
  int exit_status = 101;
};

// The sentence start-up ends with when the system refuses it a thread it cannot do without;
// `code` is the system's reason (none known: EAGAIN's).
std::string thread_refused_text(int code);

// The start sequence; returns when the shell's loop has ended without error. Once the
// loop has returned it ends the program's own work within a few seconds: the parts' steps
// before the work ends run (every running transfer is cancelled), the tasks get
// kExitWorkLimit to end, then the parts' steps after it (the open session is closed
// within its own limit, so the USB interface is free when the process ends).
tl::expected<void, StartFailure> run(Platform platform);

// The setup step: see above, with the parts' watchers. Always succeeds.
void setup_app(const AppHandle& app, const std::vector<Subsystem>& parts);

// The executable's entry body: runs the program; on a start failure writes its one line
// to standard error. The process's exit status.
int app_main(Platform platform);

}  // namespace porvale::app::frame
