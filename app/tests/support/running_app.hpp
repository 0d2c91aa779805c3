// The whole start sequence on the test shell: `run` on a thread of its own with a
// simulated device, a temporary folder of the test's and log files kept inside it.
// The destructor closes the window and waits for `run` to return.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "frame/run.hpp"
#include "porvale/sim/sim_port.hpp"
#include "file_helpers.hpp"
#include "test_shell.hpp"

namespace porvale::app::testing {

struct RunningAppOptions {
  std::optional<std::string> porvale_log;  // PORVALE_LOG as the program would read it
  shell::AssetTable assets;
  std::function<void(frame::Platform&)> adjust;   // last changes before run
};

class RunningApp {
 public:
  explicit RunningApp(RunningAppOptions options = {});
  ~RunningApp();
  RunningApp(const RunningApp&) = delete;
  RunningApp& operator=(const RunningApp&) = delete;

  // Whether run() got as far as the shell's loop.
  [[nodiscard]] bool started() const { return app_ != nullptr; }
  [[nodiscard]] frame::Application& app() const { return *app_; }
  [[nodiscard]] TestShell& shell() const { return *shell_; }
  [[nodiscard]] sim::SimPort& port() const { return *port_; }
  [[nodiscard]] const std::filesystem::path& temp() const { return temp_.path(); }

  std::optional<shell::CommandResult> call(std::string name, shell::Json args = shell::Json::object()) {
    return shell_->call(*app_, std::move(name), std::move(args));
  }
  // Waits until every log line queued so far has reached the sink (ring and events).
  void flush_log() const;
  // Closes the window and returns what run() returned.
  tl::expected<void, frame::StartFailure> stop();

 private:
  TempFolder temp_;
  std::shared_ptr<TestShell> shell_;
  std::shared_ptr<sim::SimPort> port_;
  frame::Application* app_ = nullptr;
  std::thread runner_;
  std::optional<tl::expected<void, frame::StartFailure>> result_;
};

}  // namespace porvale::app::testing
