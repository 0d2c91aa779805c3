/*
 * Starts the program on a second thread and holds the constructor until the shell's loop runs or
 * the start has failed. The application pointer comes back through a promise set in the before_run
 * hook, and the outcome of the run is kept for stop(), which the destructor also calls.
 */
#include "running_app.hpp"

#include <future>

#include "session/subsystem.hpp"
#include "transfers/subsystem.hpp"

namespace porvale::app::testing {

RunningApp::RunningApp(RunningAppOptions options)
    : shell_(std::make_shared<TestShell>()), port_(std::make_shared<sim::SimPort>()) {
  frame::Platform platform;
  platform.subsystems = {session::session_subsystem(), transfers::transfers_subsystem()};
  platform.shell = shell_;
  platform.port = port_;
  platform.assets = std::move(options.assets);
  platform.workers = 4;
  const auto temp = temp_.path();
  platform.temp_dir = [temp] { return engine::Result<std::filesystem::path>(temp); };
  platform.log_options.porvale_log = options.porvale_log;
  platform.log_options.paths = logging::LogPaths::fixed(logging::session_log_path(temp), temp / "state" / "porvale.log");
  std::promise<frame::Application*> built;
  auto got = built.get_future();
  platform.before_run = [&built](frame::Application& app) { built.set_value(&app); };
  // Runs last, so it can override every setting above; if it replaces before_run without calling
  // this one, the wait below ends only when run() does.
  if (options.adjust) options.adjust(platform);

  auto finished = std::make_shared<std::promise<void>>();
  runner_ = std::thread([this, platform = std::move(platform), finished]() mutable {
    result_ = run(std::move(platform));
    finished->set_value();
  });
  auto ended = finished->get_future();
  // Either run() reaches the shell, or it stops before.
  while (got.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
    // A start that failed early leaves app_ null, which is what started() reports.
    if (ended.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready) return;
  }
  app_ = got.get();
  shell_->wait_until_running();
}

// The join comes before result_ is read because the runner thread writes it. A later call finds
// nothing to join and returns the same result.
tl::expected<void, frame::StartFailure> RunningApp::stop() {
  shell_->close();
  if (runner_.joinable()) runner_.join();
  shell_->on_main([] {});  // lets a job still unwinding on the loop thread finish
  return result_.value_or(tl::unexpected(frame::StartFailure{"run did not return"}));
}

// Needs a started app, as app_ is dereferenced.
void RunningApp::flush_log() const {
  if (auto guard = app_->handle().state<logging::LogWriterGuard>()) guard->flush();
}

RunningApp::~RunningApp() { (void)stop(); }

}  // namespace porvale::app::testing
